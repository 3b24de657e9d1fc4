// The YM2149 sound generator: three square-wave tones, a noise generator, an
// envelope generator and the mixer, rendered once per frame from the YM log.
//
// Tones, noise and envelope are 32-bit phase accumulators advanced once per
// 44100 Hz output sample; each logged register write is applied inside the
// output sample in which it falls.
#pragma once

#include <array>
#include <cstdint>

#include "machine/snapshot.h"

struct RegisterWrite;

// Amplitudes of the 16 volume levels, already divided by 3 so that three
// channels at level 15 sum to 32766.
inline constexpr uint16_t g_ymVolumeTable[16] = {20,  53,   88,   125,  193,  258,  385,  525,
                                                 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};

// Four ramps {a, b} per envelope shape: 16 levels from 15 * a changing by b - a
// per step. Ramps 1-2 are the first pass, ramps 3-4 repeat.
struct YmEnvelopeRamp {
    uint8_t a, b;
};
inline constexpr YmEnvelopeRamp YM_FALL = {1, 0}, YM_RISE = {0, 1}, YM_LOW = {0, 0}, YM_HIGH = {1, 1};
inline constexpr YmEnvelopeRamp g_ymEnvelopeShapes[16][4] = {
    {YM_FALL, YM_LOW, YM_LOW, YM_LOW},     {YM_FALL, YM_LOW, YM_LOW, YM_LOW},
    {YM_FALL, YM_LOW, YM_LOW, YM_LOW},     {YM_FALL, YM_LOW, YM_LOW, YM_LOW},
    {YM_RISE, YM_LOW, YM_LOW, YM_LOW},     {YM_RISE, YM_LOW, YM_LOW, YM_LOW},
    {YM_RISE, YM_LOW, YM_LOW, YM_LOW},     {YM_RISE, YM_LOW, YM_LOW, YM_LOW},
    {YM_FALL, YM_FALL, YM_FALL, YM_FALL},  {YM_FALL, YM_LOW, YM_LOW, YM_LOW},
    {YM_FALL, YM_RISE, YM_FALL, YM_RISE},  {YM_FALL, YM_HIGH, YM_HIGH, YM_HIGH},
    {YM_RISE, YM_RISE, YM_RISE, YM_RISE},  {YM_RISE, YM_HIGH, YM_HIGH, YM_HIGH},
    {YM_RISE, YM_FALL, YM_RISE, YM_FALL},  {YM_RISE, YM_LOW, YM_LOW, YM_LOW},
};

// The ST's sound output is AC-coupled: a one-pole high-pass stands for the
// coupling capacitor, its time constant 2^11 samples (about 3.4 Hz). The level
// the capacitor has charged to is held with 15 fraction bits; it follows the
// generator's level, which lies in -32768..-2, so it never leaves this range.
constexpr int YM_COUPLING_SHIFT = 11;
constexpr int YM_COUPLING_FRACTION = 15;
constexpr int32_t YM_COUPLING_LOWEST = -(int32_t(1) << 30);

// The generator as a snapshot holds it. Version 1 has registers 0-13 only;
// version 2 also where the tones, the noise and the envelope stand and a reset
// still to come, so that a loaded generator goes on sample for sample;
// version 3 also the output coupling's level; version 4 also whether the
// noise period was ever written (the noise holds until it is; older states
// load with it written, as they behaved).
struct YmState {
    uint32_t version;
    uint8_t regs[14];
    uint32_t tonePhase[3];
    uint32_t noisePhase, noiseShift, noiseOutput;
    uint32_t envelopePhase, envelopeRepeat;
    uint32_t resetRequested;
    int32_t couplingLevel;
    uint32_t noisePeriodWritten;
};
constexpr uint32_t YM_STATE_VERSION = 4;
constexpr uint32_t YM_NOISE_REGISTER_MASK = 0x1FFFF;

// The fields of a generator's state after its version, in file order. The
// noise register is 17 bits and never empties; the outputs and flags are
// masks and switches. Versions are those of what holds the fields: the
// generator's own, where the noise's flag comes with version 4, or a chunk
// whose versions run on from them, which gives the flag's first.
constexpr std::array<SnapField, 10> ym_state_fields(YmState& s, uint32_t noiseFlagFrom = 4) {
    constexpr const char* UNREACHABLE = "its YM2149 state is not one the chip can reach";
    return {
        snap_bytes(s.regs),
        snap_cell(s.tonePhase).since(2),
        snap_cell(s.noisePhase).since(2),
        snap_cell(s.noiseShift).since(2).range(1, YM_NOISE_REGISTER_MASK, UNREACHABLE),
        snap_cell(s.noiseOutput).since(2).only([](int64_t v) { return v == 0 || v == 0xFFFF; }, UNREACHABLE),
        snap_cell(s.envelopePhase).since(2),
        snap_cell(s.envelopeRepeat).since(2).range(0, 1, UNREACHABLE),
        snap_cell(s.resetRequested).since(2).range(0, 1, UNREACHABLE),
        snap_cell(s.couplingLevel).since(3).range(YM_COUPLING_LOWEST, 0, UNREACHABLE),
        snap_cell(s.noisePeriodWritten).since(noiseFlagFrom).or_else(1).range(0, 1, UNREACHABLE),
    };
}

// One more than the processor's clock (g_cpuClockHz): the generator's
// sample grid, 745,012 / 4096 cycles a sample, is built on this figure, and
// the processor's own would move every sample it makes.
constexpr int32_t YM_CPU_CLOCK = 8021248;
constexpr int32_t YM_CLOCK_DIVIDER = 4;
constexpr int32_t YM_OUTPUT_RATE = 44100;

class CYm2149 {
public:
    CYm2149(int32_t cpuClock, int32_t divider, int32_t outputRate);
    ~CYm2149() = default;
    // The volume sources point into the object itself.
    CYm2149(const CYm2149&) = delete;
    CYm2149& operator=(const CYm2149&) = delete;

    // All tones and noises off, volumes 8-10 at level 0, noise register 1.
    // Periods, phases and the envelope shape stay.
    void Reset();
    // Everything as when the chip is switched on, as constructed: registers,
    // periods, phases, envelope and coupling, which no reset puts back.
    void PowerOn();
    // A machine reset: logged at the current frame cycle, so the generator
    // resets at that point of its replay and keeps the writes that follow it
    // (with the log full, at the end of the next Render).
    void RequestReset();

    // Renders n samples from the log that starts at `log` (ended by a record
    // whose delta is YM_LOG_END) into out[0..n-1]; writes, does not add.
    // Records that fall after the n-th sample are applied at the end, so the
    // generator always ends the frame with every logged write. The samples
    // leave through the output coupling: a level that holds fades to 0, and a
    // change is a step at its own sample.
    void Render(const RegisterWrite* log, int32_t* out, int n);

    // The level the present sound swings about: a tone or noise that runs
    // counts half its volume (both together a quarter), a held one its level.
    int32_t RestingLevel() const;
    // The coupling charged to the resting level, as after a long time with
    // the present sound: the next samples swing about 0 from the first (a
    // silent generator gives 0). Power-on and states saved without the
    // coupling start so.
    void SettleCoupling();

    // Low bytes of registers 0-13; *shapeFlag (when given) gets 1 if the
    // envelope shape was written since the last call. Clears that flag.
    void GetRegisters(uint8_t* out, int32_t* shapeFlag);

    void GetState(YmState& state) const;
    // A version-1 state sets the registers through their writers, as a
    // program would; a reset waiting from before it is dropped with the
    // machine it belonged to.
    void SetState(const YmState& state);
    // The state in the current version: its u32 version, then its fields.
    // Leaves shapeWritten alone (a running YM recording reads it).
    bool SaveState(SnapshotFile& file);
    // Reads exactly the layout its version gives and checks it, then sets the
    // state; false, with the reason in file.why and nothing changed, for an
    // unknown version or a state the chip cannot reach.
    bool LoadState(SnapshotFile& file);

    // Applies one register write (0-13; 14, 15 and others are ignored).
    void WriteRegister(int reg, uint32_t value);

    void WriteToneAFine(uint32_t v) { WriteTone(0, 0, v); }
    void WriteToneACoarse(uint32_t v) { WriteTone(0, 1, v); }
    void WriteToneBFine(uint32_t v) { WriteTone(1, 0, v); }
    void WriteToneBCoarse(uint32_t v) { WriteTone(1, 1, v); }
    void WriteToneCFine(uint32_t v) { WriteTone(2, 0, v); }
    void WriteToneCCoarse(uint32_t v) { WriteTone(2, 1, v); }
    void WriteNoisePeriod(uint32_t v);
    void WriteMixer(uint32_t v);
    void WriteVolume(int channel, uint32_t v);
    void WriteEnvelopeFine(uint32_t v);
    void WriteEnvelopeCoarse(uint32_t v);
    void WriteEnvelopeShape(uint32_t v);

    uint32_t ToneStep(uint32_t coarse, uint32_t fine) const;
    uint32_t NoiseStep(uint32_t value) const;
    uint32_t EnvelopeStep(uint32_t coarse, uint32_t fine) const;
    uint32_t NoiseLfsrStep();

    // Fields in the generator's documented order; public so that tests and the
    // debugger can look at them.
    int32_t cyclesPerSample = 0;  // CPU cycles per output sample x 4096
    bool resetRequested = false;
    int32_t outputRate = 0;
    int32_t ymClock = 0;
    int32_t regs[14] = {};
    uint32_t samplePos = 0;  // 1/4096 cycles into the sample in progress
    uint32_t toneStep[3] = {}, tonePhase[3] = {};
    int32_t fixedVolume[3] = {};
    int32_t envelopeVolume = 0;
    int32_t toneMask[3] = {}, noiseMask[3] = {};
    const int32_t* volumeSource[3] = {};
    uint32_t noiseStep = 0, noisePhase = 0;
    uint32_t noiseShift = 0;
    int32_t noiseOutput = 0;
    int32_t shapeWritten = 0;
    uint32_t envelopeStep = 0, envelopePhase = 0;
    int32_t envelopeRepeat = 0;
    int32_t envelopeShape = 0;
    uint8_t envelopeTable[16][64] = {};
    double cyclesPerSampleExact = 0.0;
    // The output coupling's level, YM_COUPLING_FRACTION fraction bits.
    int32_t couplingLevel = 0;

private:
    void WriteTone(int channel, int coarse, uint32_t v);
    int32_t EnvelopeAmplitude() const;
    int32_t MakeSample();
    void Couple(int32_t* out, int n);
};

extern CYm2149 g_ym;

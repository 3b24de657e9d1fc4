// The YM2149 generator. Integer-only per sample: the tone bit becomes a mask by
// sign extension, the mixer switches and the noise output are 0 or 0xFFFF
// masks, and each channel reads its volume through a pointer chosen at the
// register write (fixed volume or envelope).
#include "sound/ym2149.h"

#include <algorithm>
#include <iterator>

#include "cpu68k/cpu.h"

#include "machine/snapshot.h"
#include "sound/sound.h"

CYm2149 g_ym(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);

CYm2149::CYm2149(int32_t cpuClock, int32_t divider, int32_t outputRate_)
    : outputRate(outputRate_), ymClock(divider > 0 ? cpuClock / divider : cpuClock) {
    cyclesPerSampleExact = (4096.0 / outputRate) * cpuClock;
    for (int shape = 0; shape < 16; ++shape) {
        for (int ramp = 0; ramp < 4; ++ramp) {
            const YmEnvelopeRamp r = g_ymEnvelopeShapes[shape][ramp];
            for (int k = 0; k < 16; ++k)
                envelopeTable[shape][ramp * 16 + k] = uint8_t(15 * r.a + (int(r.b) - int(r.a)) * k);
        }
    }
    PowerOn();
}

void CYm2149::PowerOn() {
    cyclesPerSample = int32_t(cyclesPerSampleExact);
    std::fill(std::begin(regs), std::end(regs), 0);
    samplePos = 0;
    for (int c = 0; c < 3; ++c) {
        toneStep[c] = tonePhase[c] = 0;
        toneMask[c] = noiseMask[c] = 0;
    }
    envelopeVolume = 0;
    noiseStep = noisePhase = 0;
    shapeWritten = 0;
    envelopeStep = envelopePhase = 0;
    envelopeRepeat = envelopeShape = 0;
    Reset();
    SettleCoupling();
}

void CYm2149::Reset() {
    WriteMixer(0x7F);
    for (int c = 0; c < 3; ++c) {
        regs[8 + c] = 0;
        fixedVolume[c] = g_ymVolumeTable[0];
        volumeSource[c] = &fixedVolume[c];
    }
    noiseOutput = 0xFFFF;
    noiseShift = 1;
    resetRequested = false;
}

// ---- steps ------------------------------------------------------------------------

uint32_t CYm2149::ToneStep(uint32_t coarse, uint32_t fine) const {
    const uint32_t p = (coarse & 0x0F) * 256 + (fine & 0xFF);
    if (p <= 5) return 0;
    return uint32_t(double(ymClock) / (double(outputRate) * p * 8.0) * 2147483648.0);
}

// Periods 1 and 2 shift the register more than once between two output
// samples; period 0 counts as 1.
uint32_t CYm2149::NoiseStep(uint32_t value) const {
    const uint32_t p = std::max(value & 0x1F, 1u);
    return uint32_t(double(ymClock) / (double(outputRate) * p * 8.0) * 32768.0);
}

uint32_t CYm2149::EnvelopeStep(uint32_t coarse, uint32_t fine) const {
    const uint32_t p = (coarse & 0xFF) * 256 + (fine & 0xFF);
    if (p == 0) return 0;
    return uint32_t(double(ymClock) / (double(p) * outputRate * 512.0) * 4294967296.0);
}

uint32_t CYm2149::NoiseLfsrStep() {
    const uint32_t b = (noiseShift ^ (noiseShift >> 2)) & 1;
    noiseShift = (noiseShift >> 1) | (b << 16);
    return b ? 0 : 0xFFFF;
}

// ---- register writers -------------------------------------------------------------

void CYm2149::WriteTone(int c, int coarse, uint32_t v) {
    regs[2 * c + coarse] = int32_t(v & (coarse ? 0x0F : 0xFF));
    toneStep[c] = ToneStep(uint32_t(regs[2 * c + 1]), uint32_t(regs[2 * c]));
    if (toneStep[c] == 0) tonePhase[c] = 0x80000000u;  // output held high
}

void CYm2149::WriteNoisePeriod(uint32_t v) {
    regs[6] = int32_t(v & 0x1F);
    noiseStep = NoiseStep(v);
}

void CYm2149::WriteMixer(uint32_t v) {
    regs[7] = int32_t(v & 0xFF);
    for (int c = 0; c < 3; ++c) {
        toneMask[c] = (v >> c) & 1 ? 0xFFFF : 0;
        noiseMask[c] = (v >> (3 + c)) & 1 ? 0xFFFF : 0;
    }
}

void CYm2149::WriteVolume(int c, uint32_t v) {
    regs[8 + c] = int32_t(v & 0x1F);
    fixedVolume[c] = g_ymVolumeTable[v & 0x0F];
    volumeSource[c] = (v & 0x10) ? &envelopeVolume : &fixedVolume[c];
}

void CYm2149::WriteEnvelopeFine(uint32_t v) {
    regs[11] = int32_t(v & 0xFF);
    envelopeStep = EnvelopeStep(uint32_t(regs[12]), uint32_t(regs[11]));
}

void CYm2149::WriteEnvelopeCoarse(uint32_t v) {
    regs[12] = int32_t(v & 0xFF);
    envelopeStep = EnvelopeStep(uint32_t(regs[12]), uint32_t(regs[11]));
}

void CYm2149::WriteEnvelopeShape(uint32_t v) {
    regs[13] = int32_t(v & 0x0F);
    envelopeShape = int32_t(v & 0x0F);
    envelopePhase = 0;
    envelopeRepeat = 0;
    shapeWritten = 1;
}

void CYm2149::WriteRegister(int reg, uint32_t value) {
    switch (reg) {
    case 0: WriteToneAFine(value); break;
    case 1: WriteToneACoarse(value); break;
    case 2: WriteToneBFine(value); break;
    case 3: WriteToneBCoarse(value); break;
    case 4: WriteToneCFine(value); break;
    case 5: WriteToneCCoarse(value); break;
    case 6: WriteNoisePeriod(value); break;
    case 7: WriteMixer(value); break;
    case 8:
    case 9:
    case 10: WriteVolume(reg - 8, value); break;
    case 11: WriteEnvelopeFine(value); break;
    case 12: WriteEnvelopeCoarse(value); break;
    case 13: WriteEnvelopeShape(value); break;
    case YM_RESET_RECORD: Reset(); break;
    default: break;  // ports A and B make no sound
    }
}

void CYm2149::RequestReset() {
    if (!ym_log_reset(cpu_current_cycle())) resetRequested = true;
}

// ---- rendering --------------------------------------------------------------------

inline int32_t CYm2149::EnvelopeAmplitude() const {
    return g_ymVolumeTable[envelopeTable[envelopeShape & 15][(envelopeRepeat & 1) * 32 + (envelopePhase >> 27)]];
}

inline int32_t CYm2149::MakeSample() {
    // One shift each time the phase has passed 0x10000: at most three for
    // the fastest noise, the output as the last one left it.
    for (; noisePhase >= 0x10000; noisePhase -= 0x10000) noiseOutput ^= int32_t(NoiseLfsrStep());
    envelopeVolume = EnvelopeAmplitude();
    int32_t s = -0x8000;
    for (int c = 0; c < 3; ++c) {
        const int32_t tone = int32_t(tonePhase[c]) >> 31;
        s += (tone | toneMask[c]) & (noiseMask[c] | noiseOutput) & *volumeSource[c];
        tonePhase[c] += toneStep[c];
    }
    noisePhase += noiseStep;
    envelopePhase += envelopeStep;
    if (envelopeRepeat == 0 && envelopePhase < envelopeStep) envelopeRepeat = 1;
    return s;
}

void CYm2149::Render(const RegisterWrite* log, int32_t* out, int n) {
    // The last slot of a log always holds an end record; never read past it.
    const RegisterWrite* const limit = log ? log + REGISTER_LOG_ROOM : nullptr;
    const RegisterWrite* record = log;
    auto until = [&](const RegisterWrite* r) -> uint32_t {
        return r < limit ? uint32_t(r->delta) * 4096u : 0xFFFFFFFFu;
    };
    int made = 0;
    if (n > 0) {
        // Whatever the count, the block spans the time of 881 samples.
        cyclesPerSample = n == FRAME_SAMPLES ? int32_t(cyclesPerSampleExact)
                                             : int32_t((double(FRAME_SAMPLES) / n) * cyclesPerSampleExact);
        uint32_t untilNext = until(record);
        while (made < n) {
            const uint32_t need = uint32_t(cyclesPerSample) - samplePos;
            if (need > untilNext) {
                WriteRegister(record->reg, uint32_t(record->value) & 0xFF);
                samplePos += untilNext;
                ++record;
                untilNext = until(record);
            } else {
                out[made++] = MakeSample();
                untilNext -= need;
                samplePos = 0;
            }
        }
    }
    // Writes after the last sample (the frame's last cycles and the overshoot of
    // its last instruction) still reach the generator before the log is emptied.
    while (record < limit && record->delta != YM_LOG_END) {
        WriteRegister(record->reg, uint32_t(record->value) & 0xFF);
        ++record;
    }
    Couple(out, made);
    if (resetRequested) Reset();
}

// The coupling capacitor between the chip and the output: each sample leaves
// less the level it has charged to, which moves 1/2^11 of the way to the
// sample. Integer only, and the same for any split of the samples into frames.
void CYm2149::Couple(int32_t* out, int n) {
    constexpr int32_t HALF = int32_t(1) << (YM_COUPLING_FRACTION - 1);
    int32_t level = couplingLevel;
    for (int i = 0; i < n; ++i) {
        const int32_t x = out[i];
        out[i] = x - ((level + HALF) >> YM_COUPLING_FRACTION);
        level += (x * (int32_t(1) << YM_COUPLING_FRACTION) - level) >> YM_COUPLING_SHIFT;
    }
    couplingLevel = level;
}

int32_t CYm2149::RestingLevel() const {
    // Quarters of a channel's volume: a switch that is off or a source that
    // holds counts whole (2 x 2), a source that runs half. The noise holds
    // only before its period is first written, at its reset's high output.
    const int32_t noiseHalves = noiseStep ? 1 : 2;
    const int32_t envelope = EnvelopeAmplitude();
    int64_t quarters = 0;
    for (int c = 0; c < 3; ++c) {
        const int32_t tone = toneMask[c] ? 2 : (toneStep[c] ? 1 : int32_t(tonePhase[c] >> 31) * 2);
        const int32_t noise = noiseMask[c] ? 2 : noiseHalves;
        const int32_t volume = volumeSource[c] == &envelopeVolume ? envelope : fixedVolume[c];
        quarters += int64_t(volume) * tone * noise;
    }
    return int32_t(quarters / 4) - 0x8000;
}

void CYm2149::SettleCoupling() { couplingLevel = RestingLevel() * (int32_t(1) << YM_COUPLING_FRACTION); }

// ---- registers out and in ---------------------------------------------------------

void CYm2149::GetRegisters(uint8_t* out, int32_t* shapeFlag) {
    for (int i = 0; i < 14; ++i) out[i] = uint8_t(regs[i]);
    if (shapeFlag) *shapeFlag = shapeWritten;
    shapeWritten = 0;
}

void CYm2149::GetState(YmState& s) const {
    s.version = YM_STATE_VERSION;
    for (int i = 0; i < 14; ++i) s.regs[i] = uint8_t(regs[i]);
    for (int c = 0; c < 3; ++c) s.tonePhase[c] = tonePhase[c];
    s.noisePhase = noisePhase;
    s.noiseShift = noiseShift;
    s.noiseOutput = uint32_t(noiseOutput);
    s.envelopePhase = envelopePhase;
    s.envelopeRepeat = uint32_t(envelopeRepeat);
    s.resetRequested = resetRequested;
    s.couplingLevel = couplingLevel;
    s.noisePeriodWritten = noiseStep != 0;
}

void CYm2149::SetState(const YmState& s) {
    // The writers derive steps, masks and volume sources; the positions they
    // restart are then put back, and a noise whose period was never written
    // holds again.
    for (int reg = 0; reg < 14; ++reg) WriteRegister(reg, s.regs[reg]);
    if (s.version >= 4 && !s.noisePeriodWritten) noiseStep = 0;
    resetRequested = false;
    if (s.version >= 2) {
        for (int c = 0; c < 3; ++c) tonePhase[c] = s.tonePhase[c];
        noisePhase = s.noisePhase;
        noiseShift = s.noiseShift;
        noiseOutput = int32_t(s.noiseOutput);
        envelopePhase = s.envelopePhase;
        envelopeRepeat = int32_t(s.envelopeRepeat);
        resetRequested = s.resetRequested != 0;
    }
    // A state saved without the coupling starts with it at rest on the sound
    // it holds, so the first samples after the load make no click.
    if (s.version >= 3)
        couplingLevel = s.couplingLevel;
    else
        SettleCoupling();
}

bool CYm2149::SaveState(SnapshotFile& file) {
    // Not through GetRegisters: a snapshot must not consume the shape-written
    // flag that a running YM recording reads.
    YmState s;
    GetState(s);
    const auto fields = ym_state_fields(s);
    return snap_save(file, {1, YM_STATE_VERSION, SnapLayout(fields.data(), uint32_t(fields.size()))});
}

bool CYm2149::LoadState(SnapshotFile& file) {
    YmState s{};
    const auto fields = ym_state_fields(s);
    if (!snap_load(file, {1, YM_STATE_VERSION, SnapLayout(fields.data(), uint32_t(fields.size())), &s.version}))
        return false;
    SetState(s);
    return true;
}

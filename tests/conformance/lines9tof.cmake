# Opcode lines 9 to 0xF. The ADD and SUB files also hold ADDQ/SUBQ (line 5) and
# ADDI/SUBI (line 0) cases, the AND, EOR and CMP files their immediate forms.
list(APPEND CPU_CONFORMANCE_FAMILIES
  SUB.b SUB.w SUB.l SUBA.w SUBA.l SUBX.b SUBX.w SUBX.l
  CMP.b CMP.w CMP.l CMPA.w CMPA.l EOR.b EOR.w EOR.l
  AND.b AND.w AND.l MULU MULS ABCD EXG
  ADD.b ADD.w ADD.l ADDA.w ADDA.l ADDX.b ADDX.w ADDX.l
  ASL.b ASL.w ASL.l ASR.b ASR.w ASR.l LSL.b LSL.w LSL.l LSR.b LSR.w LSR.l
  ROL.b ROL.w ROL.l ROR.b ROR.w ROR.l ROXL.b ROXL.w ROXL.l ROXR.b ROXR.w ROXR.l
  ILLEGAL_LINEA ILLEGAL_LINEF)

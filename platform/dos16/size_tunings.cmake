# The DOS build's size tunings: optimization passes turned off because, in 16-bit code, what they do costs
# more bytes than it saves (values moved or kept alive across branches need 32-bit registers or spills, each
# with its operand prefix), and arrays kept at their elements' alignment. Each is kept only while it pays:
# `cmake --build --preset default --target dos_flag_savings` builds the DOS programs once without each and
# prints what each saves on QUELDRA.COM and on QREDIR's resident part with each link.
set(DOS16_SIZE_TUNINGS
  -fno-tree-loop-im -fno-code-hoisting -fno-if-conversion -fno-ssa-phiopt -fno-tree-tail-merge
  -fno-forward-propagate -fno-gcse-lm -fno-tree-fre -malign-data=abi)
# DOS16_WITHOUT: one of them left out, for that measurement.
if(DOS16_WITHOUT)
  list(REMOVE_ITEM DOS16_SIZE_TUNINGS ${DOS16_WITHOUT})
endif()

/* The module's one segment, linked at address 0; the loader moves it with the
   relocation records that pathrotator-prx writes from the ones ld -q keeps. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
  . = 0;
  .text : { *(.text .text.*) }
  .sceStub.text : { KEEP(*(.sceStub.text)) }

  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
  /* The module exports nothing: its export table is empty. */
  __lib_ent_top = .;
  __lib_ent_bottom = .;
  .lib.stub : {
    __lib_stub_top = .;
    KEEP(*(.lib.stub))
    __lib_stub_bottom = .;
  }
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) }
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }

  /* Built with -G0 there is no small-data area; the value only has to lie in the module. */
  . = ALIGN(16);
  _gp = .;
  .bss : { *(.bss .bss.*) *(COMMON) }
  _end = .;

  /DISCARD/ : {
    *(.comment) *(.note.*) *(.pdr) *(.mdebug.*) *(.gnu.attributes)
    *(.MIPS.abiflags) *(.reginfo) *(.eh_frame)
  }
}

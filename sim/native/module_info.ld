/* Keeps the module information record in a section of its own, where the loader looks. */
SECTIONS
{
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
}
INSERT BEFORE .rodata;

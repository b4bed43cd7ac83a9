/* no_unwind_tables.ld -- added to the linker's own script for the Windows program: the unwind
   tables that the compiler's and the math library's objects carry are left out (the program throws
   nothing and registers no tables). */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) }
}
INSERT BEFORE .text;

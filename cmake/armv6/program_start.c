/* What a program gets from the start files (Scrt1.o, crtbegin.o), built for ARMv6: the
 * entry point, which hands main, argc, argv and the dynamic loader's finaliser to the C
 * library (which runs the initialisers itself), and the handle of the program's static
 * destructors. */
void* __dso_handle __attribute__((visibility("hidden"))) = 0;

__attribute__((naked, noreturn, used)) void _start(void) {
  __asm__ volatile(
      ".fnstart\n"
      ".cantunwind\n"
      "mov fp, #0\n"      /* the outermost frame */
      "mov lr, #0\n"
      "pop {r1}\n"        /* argc */
      "mov r2, sp\n"      /* argv */
      "push {r2}\n"       /* stack_end */
      "push {r0}\n"       /* rtld_fini, from the dynamic loader */
      "mov r3, #0\n"      /* init: none */
      "push {r3}\n"       /* fini: none */
      "ldr r0, 1f\n"
      "2: add r0, pc, r0\n" /* main, wherever the program was loaded */
      "bl __libc_start_main\n"
      "bl abort\n"
      "1: .word main - (2b + 8)\n"
      ".fnend\n");
}

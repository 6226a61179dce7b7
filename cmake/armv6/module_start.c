/* What a shared object gets from the start files (crtbeginS.o), built for ARMv6: the
 * handle under which its static destructors are registered, and the call that runs them
 * when it is unloaded. */
extern void __cxa_finalize(void* dso) __attribute__((weak));

void* __dso_handle __attribute__((visibility("hidden"))) = &__dso_handle;

__attribute__((destructor)) static void finalize(void) {
  if (__cxa_finalize) __cxa_finalize(__dso_handle);
}

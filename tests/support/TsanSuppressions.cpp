// Linked into the test programs whose errors cross threads (built in every configuration;
// only ThreadSanitizer calls it).
//
// An error travels as a std::exception_ptr from the handler's I/O thread to the test, and the
// last of its holders frees it, possibly on the I/O thread. libstdc++ counts those holders with
// acquire-release atomics inside its own, uninstrumented library, so ThreadSanitizer cannot see
// that ordering and would report the free as racing with the test's earlier reads of the
// error. Only that free is exempted.
extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__exception_ptr::__dest_thunk\n"
           "race:std::__exception_ptr::exception_ptr::_M_release\n";
}

# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url stacktrace_backtrace)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(LIBIDN2 REQUIRED IMPORTED_TARGET libidn2)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# For the tests only: zstd to encode bodies the session must decode, XTest to press the GTK
# window's buttons (the appkit gui tests are skipped without it).
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XTST IMPORTED_TARGET xtst x11)

# Boost.Stacktrace names frames in process with libbacktrace, from the compiled Boost library
# (its headers then declare and do not define the naming code).
add_library(quillnote_stacktrace INTERFACE)
target_compile_definitions(quillnote_stacktrace INTERFACE BOOST_STACKTRACE_LINK)
target_link_libraries(quillnote_stacktrace INTERFACE Boost::stacktrace_backtrace)

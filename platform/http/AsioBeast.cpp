// The compiled part of Boost.Asio (with its TLS layer) and Boost.Beast, built once here instead
// of in every file that includes them (their separate-compilation mode; see CMakeLists.txt).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>

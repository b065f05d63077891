/*
 * Implements the error types declared in the header. Each Exception records a stack trace when it
 * is constructed. ToString joins the type name, the message, the inner error's full text and that
 * trace. The Errors helpers inspect a std::exception_ptr by rethrowing it inside a try block and
 * catching by type, so they can describe errors that do not derive from Exception too. Inner and
 * Innermost walk the inner-error chain through Get.
 */
#include "platform/runtime/Exception.h"

#include "platform/runtime/StackFrame.h"

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <sstream>
#include <typeinfo>

namespace Platform::Runtime {

namespace {
// The constructor's own frame says nothing about where an error came from.
constexpr std::size_t kSkippedFrames = 1;
}  // namespace

// The trace sits behind a shared_ptr, so copies of an exception share the one trace captured here.
// The upper bound of size_t(-1) keeps every frame past the skipped one.
Exception::Exception(std::string message, std::exception_ptr inner)
    : message_(std::move(message)),
      inner_(std::move(inner)),
      trace_(std::make_shared<boost::stacktrace::stacktrace>(kSkippedFrames, static_cast<std::size_t>(-1))) {}

std::string Exception::StackTraceText() const {
    std::ostringstream out;
    for (const StackFrame& frame : StackFrame::Of(*trace_)) {
        // A newline goes before every frame but the first, so the text never ends in one. tellp is
        // 0 only while nothing has been written.
        if (out.tellp() > 0) out << '\n';
        // A frame with neither a function nor a file name can only be shown by its address.
        if (frame.Function.empty() && frame.File.empty()) {
            out << "   at " << frame.Address;
            continue;
        }
        out << "   at " << (frame.Function.empty() ? "?" : frame.Function);
        if (!frame.File.empty()) out << " in " << frame.File << ':' << frame.Line;
    }
    return out.str();
}

std::string Exception::ToString() const {
    std::ostringstream out;
    out << TypeName();
    if (!message_.empty()) out << ": " << message_;
    // Errors::ToString calls ToString again for an inner Exception, so a chain of inner errors
    // nests, each one with its own trace.
    if (inner_) out << "\n ---> " << Errors::ToString(inner_) << "\n   --- End of inner exception stack trace ---";
    std::string trace = StackTraceText();
    if (!trace.empty()) out << '\n' << trace;
    return out.str();
}

// An empty message is replaced by one naming the object; for example, objectName "FileStream"
// gives "Cannot access a disposed object.\nObject name: 'FileStream'.".
ObjectDisposedException::ObjectDisposedException(std::string objectName, std::string message)
    : InvalidOperationException(message.empty() ? "Cannot access a disposed object.\nObject name: '" + objectName + "'."
                                                : std::move(message)),
      objectName_(std::move(objectName)) {}

// For example, message "Bad value" with paramName "count" gives "Bad value (Parameter 'count')".
// With no parameter name, the message is kept unchanged.
ArgumentException::ArgumentException(std::string message, std::string paramName, std::exception_ptr inner)
    : Exception(paramName.empty() ? std::move(message) : message + " (Parameter '" + paramName + "')", std::move(inner)),
      paramName_(std::move(paramName)) {}

MissingArgumentException::MissingArgumentException(std::string paramName)
    : ArgumentException("Value cannot be null.", std::move(paramName)) {}

namespace {
// For example, no message and two errors with messages "a" and "b" give "One or more errors
// occurred. (a) (b)".
std::string AggregateMessage(const std::vector<std::exception_ptr>& errors, std::string message) {
    if (message.empty()) message = "One or more errors occurred.";
    for (const auto& e : errors) message += " (" + Errors::Message(e) + ")";
    return message;
}
}  // namespace

// The base is initialised before errors_, so AggregateMessage and front() still see the vector
// before it is moved into errors_. An empty vector leaves no inner error.
AggregateException::AggregateException(std::vector<std::exception_ptr> errors, std::string message)
    : Exception(AggregateMessage(errors, std::move(message)), errors.empty() ? nullptr : errors.front()),
      errors_(std::move(errors)) {}

namespace Errors {

namespace {
// rfind searches for "::" only at or before the first '<', so namespaces are stripped but template
// arguments are kept. For example, "ns::Foo<a::B>" gives "Foo<a::B>" and "std::runtime_error"
// gives "runtime_error".
std::string ShortName(const std::type_info& type) {
    std::string name = boost::core::demangle(type.name());
    auto template_start = name.find('<');
    auto last = name.rfind("::", template_start);
    return last == std::string::npos ? name : name.substr(last + 2);
}
}  // namespace

// Rethrowing and catching by base reference is how the dynamic type behind an exception_ptr is
// tested. Any error that does not derive from Exception yields nullptr.
const Exception* Get(const std::exception_ptr& error) {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// Exception is caught first so its virtual TypeName wins over the demangled C++ name. Objects not
// derived from std::exception are reported as "UnknownException".
std::string TypeName(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.TypeName();
    } catch (const std::exception& e) {
        return ShortName(typeid(e));
    } catch (...) {
        return "UnknownException";
    }
}

std::string Message(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// An error that is not an Exception gives "Type: message", for example "runtime_error: boom", or
// only the type name when its message is empty.
std::string ToString(const std::exception_ptr& error) {
    if (!error) return {};
    if (const Exception* e = Get(error)) return e->ToString();
    std::string message = Message(error);
    return message.empty() ? TypeName(error) : TypeName(error) + ": " + message;
}

std::string StackTrace(const std::exception_ptr& error) {
    const Exception* e = Get(error);
    return e ? e->StackTraceText() : std::string{};
}

std::exception_ptr Inner(const std::exception_ptr& error) {
    const Exception* e = Get(error);
    return e ? e->InnerException() : nullptr;
}

// The loop stops at the first error whose Inner is null, which includes errors not derived from
// Exception. A null input returns null.
std::exception_ptr Innermost(const std::exception_ptr& error) {
    std::exception_ptr current = error;
    for (std::exception_ptr next = Inner(current); next; next = Inner(current)) current = next;
    return current;
}

}  // namespace Errors
}  // namespace Platform::Runtime

#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Runtime {

// Base of every error the program raises. Carries a message, an inner error and the
// stack trace of the place where it was constructed. TypeName() is the class's short
// name, used wherever an error's type name is shown or reported.
class Exception : public std::exception {
public:
    explicit Exception(std::string message = {}, std::exception_ptr inner = nullptr);
    ~Exception() override = default;

    const std::string& Message() const noexcept { return message_; }
    const std::exception_ptr& InnerException() const noexcept { return inner_; }
    const boost::stacktrace::stacktrace& StackTrace() const noexcept { return *trace_; }
    // The stack trace as text, one frame a line ("at function in file:line").
    std::string StackTraceText() const;

    virtual std::string TypeName() const { return "Exception"; }
    // Type name, message, the inner errors (each after " ---> ") and where this one was raised.
    std::string ToString() const;

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::exception_ptr inner_;
    std::shared_ptr<boost::stacktrace::stacktrace> trace_;
};

#define PLATFORM_RUNTIME_EXCEPTION(Name, Base)                                          \
    class Name : public Base {                                                          \
    public:                                                                             \
        using Base::Base;                                                               \
        std::string TypeName() const override { return #Name; }                         \
    }

PLATFORM_RUNTIME_EXCEPTION(InvalidDataException, Exception);
PLATFORM_RUNTIME_EXCEPTION(TimeoutException, Exception);
PLATFORM_RUNTIME_EXCEPTION(AccessDeniedException, Exception);
PLATFORM_RUNTIME_EXCEPTION(IOException, Exception);
PLATFORM_RUNTIME_EXCEPTION(OperationCanceledException, Exception);
PLATFORM_RUNTIME_EXCEPTION(TaskCanceledException, OperationCanceledException);
PLATFORM_RUNTIME_EXCEPTION(InvalidOperationException, Exception);
PLATFORM_RUNTIME_EXCEPTION(NotSupportedException, Exception);
PLATFORM_RUNTIME_EXCEPTION(FormatException, Exception);
PLATFORM_RUNTIME_EXCEPTION(InvalidCastException, Exception);
PLATFORM_RUNTIME_EXCEPTION(ProcessStartException, Exception);

// An object used after it was disposed.
class ObjectDisposedException : public InvalidOperationException {
public:
    explicit ObjectDisposedException(std::string objectName, std::string message = {});
    const std::string& ObjectName() const noexcept { return objectName_; }
    std::string TypeName() const override { return "ObjectDisposedException"; }

private:
    std::string objectName_;
};

// A bad argument; the message ends with " (Parameter 'name')" when a parameter is named.
class ArgumentException : public Exception {
public:
    ArgumentException(std::string message, std::string paramName = {}, std::exception_ptr inner = nullptr);
    const std::string& ParamName() const noexcept { return paramName_; }
    std::string TypeName() const override { return "ArgumentException"; }

private:
    std::string paramName_;
};

class MissingArgumentException : public ArgumentException {
public:
    explicit MissingArgumentException(std::string paramName);
    std::string TypeName() const override { return "MissingArgumentException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    using ArgumentException::ArgumentException;
    std::string TypeName() const override { return "ArgumentOutOfRangeException"; }
};

// Several errors at once; the inner error is the first of them.
class AggregateException : public Exception {
public:
    explicit AggregateException(std::vector<std::exception_ptr> errors, std::string message = {});
    const std::vector<std::exception_ptr>& InnerExceptions() const noexcept { return errors_; }
    std::string TypeName() const override { return "AggregateException"; }

private:
    std::vector<std::exception_ptr> errors_;
};

// Describing an error held as a value, without a try/catch at every caller.
// Errors not derived from Exception are described from std::exception::what().
namespace Errors {
    // The error's type name ("TimeoutException"); "" for a null pointer.
    std::string TypeName(const std::exception_ptr& error);
    std::string Message(const std::exception_ptr& error);
    // The full text form (Exception::ToString).
    std::string ToString(const std::exception_ptr& error);
    // The stack trace text, empty when the error carries none.
    std::string StackTrace(const std::exception_ptr& error);
    std::exception_ptr Inner(const std::exception_ptr& error);
    // Follows the inner chain to its end; the error itself when it has no inner error.
    std::exception_ptr Innermost(const std::exception_ptr& error);
    // The Exception behind the pointer, or nullptr for other errors. Valid while the pointer lives.
    const Exception* Get(const std::exception_ptr& error);
    // True when the error is of type T (or derived from it).
    template <typename T>
    bool Is(const std::exception_ptr& error) {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const T&) {
            return true;
        } catch (...) {
            return false;
        }
    }
}  // namespace Errors

}  // namespace Platform::Runtime

#include "platform/sentry/FunctionName.h"

#include <gtest/gtest.h>

namespace Platform::Sentry {
namespace {

struct NameCase {
    const char* signature;  // as the demangler gives it
    const char* name;       // as the service shows it
};

class FunctionNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(FunctionNameTest, KeepsTheQualifiedNameAlone) {
    EXPECT_EQ(FunctionName::Short(GetParam().signature), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, FunctionNameTest,
    testing::Values(
        NameCase{"main", "main"},
        NameCase{"", ""},
        NameCase{"Quillnote::Updater::Downloader::DownloadFromBaseUrls(std::__cxx11::basic_string<char, "
                 "std::char_traits<char>, std::allocator<char> > const&, std::optional<std::__cxx11::basic_string<"
                 "char, std::char_traits<char>, std::allocator<char> > > const&)",
                 "Quillnote::Updater::Downloader::DownloadFromBaseUrls"},
        // The parts GCC splits off or clones.
        NameCase{"Platform::Runtime::ThreadPool::WorkerLoop() [clone .cold]", "Platform::Runtime::ThreadPool::WorkerLoop"},
        NameCase{"Foo::Bar(int) [clone .isra.0] [clone .cold]", "Foo::Bar"},
        // Qualifiers of a member function, and a return type.
        NameCase{"Platform::Runtime::Task<int>::Wait() const", "Platform::Runtime::Task<T>::Wait"},
        NameCase{"Foo::Get() const &&", "Foo::Get"},
        NameCase{"std::shared_ptr<Platform::Runtime::MemoryStream> Platform::Runtime::Make<Platform::Runtime::"
                 "MemoryStream>(int)",
                 "Platform::Runtime::Make<T>"},
        // Template arguments and lambdas.
        NameCase{"std::_Function_handler<void (), Platform::Runtime::Async::Run(std::function<void ()>)::{lambda()#1}>::"
                 "_M_invoke(std::_Any_data const&)",
                 "std::_Function_handler<T>::_M_invoke"},
        NameCase{"Quillnote::Html::Mac::Installer::Tasks::Install(Foo&)::{lambda(int, std::pair<int, int>)#2}::"
                 "operator()(int, std::pair<int, int>) const",
                 "Quillnote::Html::Mac::Installer::Tasks::Install::lambda::operator()"},
        NameCase{"Quillnote::Html::Mac::Installer::(anonymous namespace)::WritePackage(std::shared_ptr<Platform::"
                 "Runtime::MemoryStream> const&, std::string const&)",
                 "Quillnote::Html::Mac::Installer::(anonymous namespace)::WritePackage"},
        // Operators whose names hold brackets.
        NameCase{"std::basic_ostream<char, std::char_traits<char> >& std::operator<< <std::char_traits<char> >(std::"
                 "basic_ostream<char, std::char_traits<char> >&, char const*)",
                 "std::operator<< <T>"},
        NameCase{"Platform::Runtime::TimeSpan::operator<(Platform::Runtime::TimeSpan) const",
                 "Platform::Runtime::TimeSpan::operator<"},
        NameCase{"Platform::Runtime::TimeSpan::operator>(Platform::Runtime::TimeSpan) const",
                 "Platform::Runtime::TimeSpan::operator>"},
        NameCase{"Foo::operator->() const", "Foo::operator->"},
        NameCase{"non-virtual thunk to Platform::Foundation::NSObject::~NSObject()",
                 "Platform::Foundation::NSObject::~NSObject"}));

}  // namespace
}  // namespace Platform::Sentry

#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace Platform::Tools::Tests {

// Where the build put the tools and the sample products.
std::string ToolPath(const std::string& name);
std::string SampleDir(const std::string& version);
// A file of the build's test signing identity: "identity.pem" or "anchor.pem".
std::string TestSigningFile(const std::string& name);
// What the installer asks of the product's signature, with the test anchor.
std::string ProductRequirement();

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Every entry below a folder by relative path: "dir 755", "file 644 <content>" or
// "link -> <target>". Links are not followed.
std::map<std::string, std::string> Listing(const std::string& folder);

} // namespace Platform::Tools::Tests

#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace Platform::Tools::Tests {

// Where the build put the tools and the sample products.
std::string ToolPath(const std::string& name);
std::string SampleDir(const std::string& version);

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Every entry below a folder by relative path: "dir 755", "file 644 <content>" or
// "link -> <target>". Links are not followed.
std::map<std::string, std::string> Listing(const std::string& folder);

} // namespace Platform::Tools::Tests

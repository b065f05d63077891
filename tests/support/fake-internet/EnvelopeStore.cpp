/*
 * Numbers envelopes in arrival order, continuing after the highest number already in the folder,
 * and writes each one with its auth line under the mutex through temporary files renamed into
 * place.
 */
#include "tests/support/fake-internet/EnvelopeStore.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace Quillnote::Testing::FakeInternet {
namespace {

// Six digits, zero-padded: 7 and "auth" give "000007.auth"; numbers past 999999 just make a longer
// name.
std::string Numbered(unsigned number, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%06u.%s", number, extension);
    return name;
}

} // namespace

EnvelopeStore::EnvelopeStore(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        const auto name = entry.path().filename().string();
        // Hidden temporary files and .auth files are skipped; stoul reads the leading digits, so
        // "000042.envelope" counts as 42, and a name without leading digits throws and is ignored.
        if (entry.path().extension() != ".envelope" || name.front() == '.') continue;
        try {
            last_ = std::max(last_, static_cast<unsigned>(std::stoul(name)));
        } catch (const std::exception&) {
            // A file a test put there by hand; it takes no number.
        }
    }
}

void EnvelopeStore::WriteAtomically(const std::filesystem::path& path, const std::string& content) const {
    // The temporary file is in the same folder, so the rename stays on one filesystem, and its
    // leading dot keeps the constructor from counting it.
    auto temp = dir_ / ("." + path.filename().string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) throw std::runtime_error("writing " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

unsigned EnvelopeStore::Store(const std::string& envelope, const std::string& auth) {
    std::lock_guard lock(mutex_);
    // last_ moves only after both writes succeed; when one throws, the next call reuses the
    // number.
    unsigned number = last_ + 1;
    WriteAtomically(dir_ / Numbered(number, "auth"), auth + "\n");
    WriteAtomically(dir_ / Numbered(number, "envelope"), envelope);
    last_ = number;
    return number;
}

std::string EnvelopeStore::EventIdOf(const std::string& envelope) {
    // The header is the first line, or the whole text when there is no newline; parsing without
    // exceptions turns bad JSON into a value that is not an object.
    auto header = nlohmann::json::parse(envelope.substr(0, envelope.find('\n')), nullptr, false);
    if (header.is_object() && header.contains("event_id") && header["event_id"].is_string()) {
        return header["event_id"].get<std::string>();
    }
    // 32 hex digits from two 64-bit draws.
    static std::mt19937_64 random{std::random_device{}()};
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return id;
}

} // namespace Quillnote::Testing::FakeInternet

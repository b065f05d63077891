/*
 * Builds ZipEntry values for files, folders and links and writes them, in the given order and with
 * the given names, into a ZIP archive through libarchive. Write opens the archive, then for each
 * entry writes a header with name, type, mode and a fixed time, followed by the content of
 * non-empty files, and finally closes the archive. Any libarchive failure throws runtime_error
 * with libarchive's message, and the unique_ptr frees the writer either way.
 */
#include "tests/platform/tools/ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

namespace Platform::Tools::Tests {

ZipEntry ZipWriter::File(std::string name, std::string content, mode_t mode) {
    return {ZipEntry::Kind::File, std::move(name), std::move(content), mode};
}

ZipEntry ZipWriter::Folder(std::string name, mode_t mode) {
    return {ZipEntry::Kind::Folder, std::move(name), "", mode};
}

ZipEntry ZipWriter::Link(std::string name, std::string target) {
    // Links get mode 0777; their target travels in data.
    return {ZipEntry::Kind::Link, std::move(name), std::move(target), 0777};
}

void ZipWriter::Write(const std::string& path, const std::vector<ZipEntry>& entries, bool stored) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                    &archive_write_free);
    archive_write_set_format_zip(writer.get());
    if (stored) {
        // Store mode keeps file bytes uncompressed in the archive.
        archive_write_zip_set_compression_store(writer.get());
    }
    if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer.get()));
    }
    for (const ZipEntry& item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        // Every entry gets the same fixed modification time, so entry times do not depend on the
        // clock.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (item.kind) {
        case ZipEntry::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size goes into the header before the content, which must then match it.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.data.size()));
            break;
        case ZipEntry::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipEntry::Kind::Link:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            // The target is recorded in the header; link entries write no data.
            archive_entry_set_symlink(entry.get(), item.data.c_str());
            break;
        }
        // The mode is applied to every kind of entry, links included.
        archive_entry_set_perm(entry.get(), item.mode);
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            throw std::runtime_error(archive_error_string(writer.get()));
        }
        // Empty files, folders and links have no data to write.
        if (item.kind == ZipEntry::Kind::File && !item.data.empty() &&
            archive_write_data(writer.get(), item.data.data(), item.data.size()) < 0) {
            throw std::runtime_error(archive_error_string(writer.get()));
        }
    }
    // Closing writes the end of the archive, so its failure is checked like the others.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer.get()));
    }
}

} // namespace Platform::Tools::Tests

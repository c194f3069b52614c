// Whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::test_support {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The file's lines without their line feeds; none when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Creates or replaces the file with `content`, creating missing parent directories.
void write_file(const std::filesystem::path& path, std::string_view content);

// write_file, then the permission bits 0755.
void write_executable(const std::filesystem::path& path, std::string_view content);

}  // namespace tovu::test_support

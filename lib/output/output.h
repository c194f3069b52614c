// Standard output for reports. tovu runs in CI jobs and hooks that redirect it to files, full
// disks and pipes their readers close early, so a report that does not arrive whole must fail the
// command instead of passing unnoticed.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tovu::output {

// Call once at start-up. A closed write end of a pipe becomes an EPIPE error of the write instead
// of a silent kill; and descriptors 0-2 that were closed are held open on /dev/null, so a file the
// program opens later cannot take their place and receive the report. A held standard output is
// opened read-only: writing to it still fails, as writing to the closed descriptor would.
void prepare_standard_streams();

// Writes all of `bytes` to standard output after flushing anything stdio still buffers there.
// Fails with "could not write to standard output: {}" and the operating system's error text.
tl::expected<void, std::string> write_stdout(std::string_view bytes);

}  // namespace tovu::output

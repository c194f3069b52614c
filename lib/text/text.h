// Small text helpers shared by every layer: the quoted form used in messages, lossy UTF-8
// decoding, base64, Unicode white-space trimming and the text of operating-system errors.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tovu::text {

// `value` between double quotes; `"` and `\` are backslash-escaped, tab/CR/LF/NUL are \t \r \n \0,
// other control and non-printable characters are \u{hex} (lower-case hex), printable non-ASCII
// characters and the single quote stay as they are. Invalid UTF-8 sequences are shown as U+FFFD,
// as `lossy_utf8` would decode them.
std::string quoted(std::string_view value);
// The same, with combining marks (the Grapheme_Extend characters, such as U+0301 or U+FE0F) also
// written as \u{hex}, as the readers' "invalid type: string ..." messages show a found value.
std::string quoted_escaping_marks(std::string_view value);

// `value` with the characters that move a terminal's cursor, start its escape sequences, break
// a line or silently reorder or hide text written as the JSON writer writes them: \b \t \n \f
// \r, other C0 controls as \u00XX (lower-case hex); DEL and the C1 controls (U+0080-U+009F,
// which some terminals read as escape sequences) as \u007f..\u009f; the Unicode line and
// paragraph separators as \u2028 and \u2029; the bidirectional controls (U+202A-U+202E,
// U+2066-U+2069) and the other invisible format characters as \uXXXX (a surrogate pair beyond
// U+FFFF), the zero-width joiner and non-joiner excepted. Everything else, backslashes
// included, stays as it is, so ordinary text reads unchanged.
std::string escape_controls(std::string_view value);

// The byte length of the character at offset `i` of `text` when it is one that escape_controls
// escapes, else 0.
std::size_t control_length(std::string_view text, std::size_t i);

// "[" + quoted values joined by ", " + "]".
std::string quoted_list(std::span<const std::string> values);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD (the maximal-subpart rule).
std::string lossy_utf8(std::string_view bytes);
// A path as messages show it: its bytes decoded by `lossy_utf8`, so that a message naming one
// path several times spells it the same way each time.
std::string display_path(const std::filesystem::path& path);
bool is_valid_utf8(std::string_view bytes);

// `bytes` in base64 (RFC 4648: A-Z a-z 0-9 + /, "=" padding, no line breaks).
std::string base64(std::string_view bytes);
// The bytes that padded base64 text stands for; nothing when `text` is not such text (unused
// bits after the last byte set included, so that base64 of the result is `text` again).
std::optional<std::string> from_base64(std::string_view text);

// Removes leading/trailing characters with the Unicode White_Space property.
std::string_view trim_unicode_whitespace(std::string_view text);

// The operating system's text for an error, followed by " (os error N)" for errno values,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int errno_value);

}  // namespace tovu::text

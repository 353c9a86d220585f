/*
 * Splits a byte stream from a remote terminal into text, controls and sequences, and reports them
 * to the handler in the order they came. feed decodes UTF-8 and sends ASCII bytes to byte() and
 * everything else to code_point(), which passes C1 controls on to c1(). These three drive one
 * state machine and fill the shared sequence_. Decoded non-ASCII text gathers in text_, which has
 * to be flushed before anything else is reported, or the order on screen would change.
 */
#include "model/terminal_parser.hpp"

#include <algorithm>

#include "lib/json/utf8.hpp"

namespace trelvik {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool printable_ascii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

// Looks only at the first `count` entries, since clear() leaves old flags behind them.
bool TerminalParser::Sequence::has_joined() const {
    return std::any_of(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(count), [](bool j) { return j; });
}

void TerminalParser::feed(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t at = 0; at < length; ++at) {
        const std::uint8_t b = bytes[at];
        if (needed_ > 0) {
            if (b >= low_ && b <= high_) {
                // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
                partial_ = (partial_ << 6) | (b & 0x3F);
                // Only the first continuation byte can have a narrowed range; later ones take the
                // full 0x80 to 0xBF.
                low_ = 0x80;
                high_ = 0xBF;
                if (--needed_ == 0) code_point(partial_);
                continue;
            }
            // The sequence breaks off: what came of it is one malformed
            // character, and this byte starts afresh.
            needed_ = 0;
            low_ = 0x80;
            high_ = 0xBF;
            code_point(kReplacement);
        }
        if (b < 0x80) {
            if (state_ == State::Ground && printable_ascii(b)) {
                // The common case: a run of plain text, handed on as it came.
                std::size_t end = at + 1;
                while (end < length && printable_ascii(bytes[end])) ++end;
                // Decoded characters still waiting in text_ came before this run.
                flush_text();
                handler_.print(std::string_view(reinterpret_cast<const char*>(bytes + at), end - at));
                // The loop's own ++at then moves to the first byte after the run.
                at = end - 1;
                continue;
            }
            byte(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            partial_ = b & 0x1F;
            needed_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            partial_ = b & 0x0F;
            needed_ = 2;
            // No overlong forms and no surrogates.
            if (b == 0xE0) low_ = 0xA0;
            if (b == 0xED) high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            partial_ = b & 0x07;
            needed_ = 3;
            // No overlong forms and nothing above U+10FFFF.
            if (b == 0xF0) low_ = 0x90;
            if (b == 0xF4) high_ = 0x8F;
        } else {
            // Stray continuation bytes and bytes that cannot start a valid sequence. A raw 0x9B
            // therefore shows as U+FFFD; as a control it has to arrive encoded, as C2 9B.
            code_point(kReplacement);
        }
    }
    // Text does not wait for the next feed, but a half-received character stays in partial_ and
    // needed_.
    flush_text();
}

void TerminalParser::code_point(char32_t c) {
    if (c >= 0x80 && c <= 0x9F) {
        c1(c);
        return;
    }
    switch (state_) {
        case State::Ground: json::append_utf8(text_, c); return;
        case State::Escape:
        case State::EscapeIntermediate:
        case State::CsiEntry:
        case State::CsiParam:
        case State::CsiIntermediate:
        case State::CsiIgnore:
            // A character outside ASCII ends a sequence unfinished and shows.
            enter(State::Ground);
            json::append_utf8(text_, c);
            return;
        default: return;  // part of a string, dropped with it
    }
}

void TerminalParser::flush_text() {
    if (text_.empty()) return;
    handler_.print(text_);
    text_.clear();
}

void TerminalParser::clear() {
    // Parameters are set as they open; only the counts go back.
    sequence_.leader = 0;
    sequence_.intermediate_count = 0;
    sequence_.final = 0;
    sequence_.count = 0;
    // Has to be reset with the counts, or one oversized sequence would suppress all later ones.
    overflow_ = false;
}

void TerminalParser::enter(State state) {
    // Entering Ground leaves text pending, so callers that report a control right afterwards flush
    // it themselves. The sequence states begin with text_ empty, which is why byte() can execute
    // controls there without a flush.
    if (state != State::Ground) flush_text();
    state_ = state;
}

void TerminalParser::collect(std::uint8_t b) {
    if (sequence_.intermediate_count == kMaxIntermediates) {
        overflow_ = true;
        return;
    }
    sequence_.intermediates[sequence_.intermediate_count++] = static_cast<char>(b);
}

// A sequence that overflowed its bounds still ends here but is never acted on.
bool TerminalParser::finish(std::uint8_t b) {
    sequence_.final = static_cast<char>(b);
    state_ = State::Ground;
    // False tells the caller not to dispatch; the state is back in Ground either way, so following
    // text shows normally.
    return !overflow_;
}

void TerminalParser::parameter(std::uint8_t b) {
    // The first digit or separator opens slot 0. "5;10" gives 5 and 10, and ";5" gives -1 and 5,
    // the -1 marking the omitted one.
    if (sequence_.count == 0) {
        sequence_.count = 1;
        sequence_.values[0] = -1;
        sequence_.joined[0] = false;
    }
    int& value = sequence_.values[sequence_.count - 1];
    if (b >= '0' && b <= '9') {
        const int digit = b - '0';
        // Clamping at every digit keeps the product small: at most 65535 * 10 + 9, which fits an
        // int.
        value = value < 0 ? digit : std::min(value * 10 + digit, kMaxValue);
        return;
    }
    // ';' or ':' opens the next parameter.
    if (sequence_.count == kMaxParameters) {
        overflow_ = true;
        return;
    }
    // The flag belongs to the parameter before the separator: "4:3" sets joined[0], and "4;3"
    // leaves it false.
    sequence_.joined[sequence_.count - 1] = b == ':';
    sequence_.joined[sequence_.count] = false;
    sequence_.values[sequence_.count++] = -1;
}

// C1 controls are the same wherever they come: introducers start their
// sequence, ST ends a string, the others act and end what was begun.
void TerminalParser::c1(char32_t c) {
    switch (c) {
        case 0x90:
            clear();
            enter(State::DcsEntry);
            return;
        case 0x9B:
            clear();
            enter(State::CsiEntry);
            return;
        case 0x9D: enter(State::OscString); return;
        case 0x98:
        case 0x9E:
        case 0x9F: enter(State::SosPmApcString); return;
        // ST also abandons an unfinished escape or control sequence, without reporting it.
        case 0x9C: enter(State::Ground); return;
        default:
            enter(State::Ground);
            flush_text();
            handler_.execute(c);
            return;
    }
}

void TerminalParser::byte(std::uint8_t b) {
    // What acts in every state.
    if (b == 0x1B) {
        clear();
        enter(State::Escape);
        return;
    }
    // CAN and SUB cancel a sequence or string and are still reported as controls.
    if (b == 0x18 || b == 0x1A) {
        enter(State::Ground);
        flush_text();
        handler_.execute(b);
        return;
    }
    const bool control = b < 0x20;
    switch (state_) {
        case State::Ground:
            if (control) {
                flush_text();
                handler_.execute(b);
            }
            // DEL is nothing; printable ASCII went by the fast path.
            return;
        case State::Escape:
        case State::EscapeIntermediate:
            if (control) {
                // A control inside a sequence acts at once and the sequence goes on: a line feed
                // within ESC [ 5 A is executed before the A is dispatched.
                handler_.execute(b);
            } else if (b <= 0x2F) {
                collect(b);
                state_ = State::EscapeIntermediate;
            } else if (b == 0x7F) {
            } else if (state_ == State::Escape && b == '[') {
                // Only directly after ESC does '[' open a control sequence; after an intermediate
                // it is an ordinary final byte.
                clear();
                state_ = State::CsiEntry;
            } else if (state_ == State::Escape && b == ']') {
                state_ = State::OscString;
            } else if (state_ == State::Escape && b == 'P') {
                clear();
                state_ = State::DcsEntry;
            } else if (state_ == State::Escape && (b == 'X' || b == '^' || b == '_')) {
                state_ = State::SosPmApcString;
            } else if (finish(b)) {
                handler_.escape(sequence_);
            }
            return;
        case State::CsiEntry:
        case State::CsiParam:
        case State::CsiIntermediate:
            if (control) {
                handler_.execute(b);
            } else if (b == 0x7F) {
            } else if (b <= 0x2F) {
                collect(b);
                state_ = State::CsiIntermediate;
            } else if (b <= 0x3B) {
                // Parameters may not follow an intermediate. Such a sequence is swallowed up to
                // its final byte, so that its remainder does not show as text.
                if (state_ == State::CsiIntermediate) state_ = State::CsiIgnore;
                else {
                    parameter(b);
                    state_ = State::CsiParam;
                }
            } else if (b <= 0x3F) {
                // A private marker counts only as the very first byte: "?25h" gives leader '?',
                // value 25 and final 'h', while "2?5h" is ignored.
                if (state_ == State::CsiEntry) {
                    sequence_.leader = static_cast<char>(b);
                    state_ = State::CsiParam;
                } else {
                    state_ = State::CsiIgnore;
                }
            } else if (finish(b)) {
                handler_.control_sequence(sequence_);
            }
            return;
        case State::CsiIgnore:
            // Controls still act while the rest of the malformed sequence is skipped.
            if (control) handler_.execute(b);
            else if (b >= 0x40 && b <= 0x7E) state_ = State::Ground;
            return;
        case State::DcsEntry:
        case State::DcsParam:
        case State::DcsIntermediate:
            // Device control strings are only followed, never acted on.
            if (control || b == 0x7F) return;
            if (b <= 0x2F) state_ = State::DcsIntermediate;
            else if (b <= 0x3F) state_ = state_ == State::DcsIntermediate ? State::DcsIgnore : State::DcsParam;
            else state_ = State::DcsPassthrough;
            return;
        case State::OscString:
            if (b == 0x07) state_ = State::Ground;  // BEL ends an OSC as ST does
            return;
        case State::DcsPassthrough:
        case State::DcsIgnore:
        case State::SosPmApcString: return;  // until ST
    }
}

}  // namespace trelvik

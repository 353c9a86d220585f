/*
 * Turns configuration text into a list of servers in one pass over its lines. Settings gather in
 * the current Block; the next Host or Match line, or the end of the text, makes close() merge them
 * into by_alias for each alias of the block, where values already present win. Only after the last
 * merge are defaults filled in and the hosts listed. charge() counts the resulting text against
 * max_output; once that is exceeded, too_large ends the loop and the result holds just an error.
 */
#include "backend/imports/ssh_config.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace trelvik::backend {

namespace {

// The carriage return counts as blank so that text with Windows line ends parses the same; the
// newline is absent because the caller splits at it.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Keyword and arguments of one line: "Keyword arg …" or "Keyword=arg …"; arguments in
// double quotes may hold blanks. nullopt for an unclosed quote.
struct Line {
    std::string keyword;
    std::vector<std::string> args;
};
// For HostName = "my host" the keyword stops at the blank, one equals sign is skipped and the
// quoted part becomes the single argument: my host.
std::optional<Line> split_line(std::string_view text) {
    Line line;
    std::size_t i = 0;
    while (i < text.size() && !blank(text[i]) && text[i] != '=') line.keyword.push_back(text[i++]);
    while (i < text.size() && blank(text[i])) ++i;
    if (i < text.size() && text[i] == '=') ++i;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        std::string arg;
        // A quote counts only at the start of an argument and there is no escape for it. Text
        // right after the closing quote starts a new argument, so "a"b gives a and b.
        if (text[i] == '"') {
            auto end = text.find('"', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            arg.assign(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            while (i < text.size() && !blank(text[i])) arg.push_back(text[i++]);
        }
        line.args.push_back(std::move(arg));
    }
    return line;
}

// A leading exclamation mark negates a pattern in Host lines, so such an entry names no server
// either.
bool is_pattern(std::string_view alias) {
    return alias.find_first_of("*?") != std::string_view::npos || (!alias.empty() && alias.front() == '!');
}

// HostName may name the alias as %h; %% is a percent sign. nullopt as soon as the
// result would be longer than max_bytes.
std::optional<std::string> expand_host_name(std::string_view value, std::string_view alias, std::size_t max_bytes) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both characters of a pair are consumed together: with alias web, %h.lan becomes web.lan,
        // while %%h becomes %h and is not expanded again. Other percent sequences are copied as
        // they stand.
        if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
            if (value[i + 1] == 'h') {
                // The subtraction cannot wrap, because each round ends by checking that out is
                // within max_bytes.
                if (alias.size() > max_bytes - out.size()) return std::nullopt;
                out.append(alias);
            } else {
                out.push_back('%');
            }
            ++i;
        } else {
            out.push_back(value[i]);
        }
        if (out.size() > max_bytes) return std::nullopt;
    }
    return out;
}

std::string size_text(std::size_t bytes) {
    // 4194304 gives "4 MB"; a limit that is no whole number of megabytes, such as 1000, is given
    // in bytes.
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
    return std::to_string(bytes) + " Bytes";
}

// The settings of one Host block, first value counting.
struct Block {
    std::vector<std::string> aliases;
    std::optional<std::string> host_name, user, identity_file;
    std::optional<int> port;
};

}  // namespace

SshConfig parse_ssh_config(std::string_view text, std::size_t max_output) {
    SshConfig out;
    // What the hosts hold so far; every copy is counted before it is made.
    std::size_t used = 0;
    bool too_large = false;
    auto charge = [&](std::size_t bytes) {
        // Comparing with what is left avoids an overflow in the sum; used never exceeds
        // max_output. Once too_large is set, every later call returns false, even for 0 bytes.
        if (bytes > max_output - used) too_large = true;
        else used += bytes;
        return !too_large;
    };
    struct Collected {
        // An empty optional means no block has set the value yet, which is what lets a later block
        // fill it.
        std::optional<std::string> host_name, user, identity_file;
        std::optional<int> port;
    };
    // The map sorts by name, so the order of first appearance is kept separately.
    std::vector<std::string> order;
    std::map<std::string, Collected> by_alias;
    auto warn = [&](std::size_t number, const std::string& what) {
        out.warnings.add("Zeile " + std::to_string(number) + ": " + what);
    };
    auto size_of = [](const std::optional<std::string>& value) { return value ? value->size() : 0; };
    // If "Host a b" sets User x and a later "Host a" sets User y and Port 2222, then a ends with x
    // and 2222, and b with x and port 22. For alias web with HostName %h.lan and User root the
    // charge is 6 + 7 + 4 = 17 bytes.
    auto close = [&](Block& block) {
        for (const auto& alias : block.aliases) {
            if (too_large) break;
            // An alias seen before, even twice on one Host line, keeps its entry and is neither
            // charged nor listed again.
            auto [it, fresh] = by_alias.try_emplace(alias);
            // The name, and the address when no HostName names another.
            if (fresh && !charge(2 * alias.size())) break;
            if (fresh) order.push_back(alias);
            Collected& c = it->second;
            if (!c.host_name && block.host_name) {
                // Expanded here and not when the line is read, because %h differs for each alias
                // of the block. The limit is what remains, so an oversized name is given up while
                // it is being built.
                c.host_name = expand_host_name(*block.host_name, alias, max_output - used);
                if (!c.host_name || !charge(c.host_name->size())) {
                    too_large = true;
                    break;
                }
            }
            // Charged before the copy, and only when the alias has no user yet, since otherwise
            // nothing is copied.
            if (!c.user && !charge(size_of(block.user))) break;
            if (!c.user) c.user = block.user;
            if (!c.port) c.port = block.port;
            if (!c.identity_file && !charge(size_of(block.identity_file))) break;
            if (!c.identity_file) c.identity_file = block.identity_file;
        }
        // An emptied block has no aliases, so closing it again, as at the end of the text after a
        // Match, adds nothing.
        block = Block{};
    };

    Block block;
    bool in_block = false, warned_global = false;
    std::size_t number = 0, start = 0;
    while (start <= text.size() && !too_large) {
        auto end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Going one past the size ends the loop after a last line without a newline; text.size()
        // itself is still a valid start and gives an empty line.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++number;
        while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
        while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
        // A # starts a comment only at the front of a line; further along it stays part of the
        // argument.
        if (raw.empty() || raw.front() == '#') continue;
        auto line = split_line(raw);
        if (!line) {
            warn(number, "Anführungszeichen nicht geschlossen; die Zeile wird übersprungen.");
            continue;
        }
        std::string keyword = lower(line->keyword);
        if (keyword == "host") {
            close(block);
            // Set even when all names are skipped: the settings below still belong to this block,
            // and close() drops them for want of an alias.
            in_block = true;
            for (const auto& alias : line->args) {
                // "" names no server: it would become one without name and address.
                if (alias.empty()) warn(number, "Host mit leerem Namen; übersprungen.");
                else if (is_pattern(alias))
                    warn(number, "Host " + quoted(alias) +
                                     " ist ein Muster und beschreibt keinen einzelnen Server; übersprungen.");
                else block.aliases.push_back(alias);
            }
            if (line->args.empty()) warn(number, "Host ohne Namen; übersprungen.");
            continue;
        }
        if (keyword == "match") {
            close(block);
            // Settings below a Match line must not reach the Host block before it, which has just
            // been closed.
            in_block = false;
            warned_global = true;  // its settings belong to the Match block, not to all hosts
            warn(number, "Match-Blöcke werden nicht übernommen.");
            continue;
        }
        if (keyword == "include") {
            std::string files;
            for (const auto& a : line->args) files += (files.empty() ? "" : " ") + a;
            warn(number,
                 "Include " + quoted(files) + " wird nicht gelesen; den Inhalt dieser Dateien bitte selbst einfügen.");
            continue;
        }
        bool known = keyword == "hostname" || keyword == "port" || keyword == "user" || keyword == "identityfile";
        if (!known) continue;
        if (!in_block) {
            if (!warned_global)
                warn(number,
                     "Einstellungen vor dem ersten Host-Block gelten für alle Hosts und werden nicht übernommen.");
            warned_global = true;
            continue;
        }
        if (line->args.empty() || line->args.front().empty()) {
            warn(number, line->keyword + " ohne Wert; übersprungen.");
            continue;
        }
        const std::string& value = line->args.front();
        // The first value within a block wins here; between blocks, close() applies the same rule.
        if (keyword == "hostname" && !block.host_name) block.host_name = value;
        if (keyword == "user" && !block.user) block.user = value;
        if (keyword == "identityfile" && !block.identity_file) block.identity_file = value;
        if (keyword == "port" && !block.port) {
            int port = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // The whole value must be a number: for 22x the parse stops at the x and it is
            // refused, as are 0 and 65536. The port then stays unset, so a later Port line can
            // still supply it.
            if (ec != std::errc() || ptr != value.data() + value.size() || port < 1 || port > 65535)
                warn(number, "Port " + quoted(value) + " ist keine Portnummer; 22 wird verwendet.");
            else block.port = port;
        }
    }
    // No Host line follows the last block, so it is merged here.
    close(block);
    if (too_large) {
        // Hosts are still empty at this point, so clearing the warnings leaves only the error.
        out.warnings = {};
        out.error = "Die Konfiguration ergäbe zusammen mehr als " + size_text(max_output) +
                    " an Namen und Adressen (etwa durch %h in HostName bei sehr vielen Aliasen) und wird nicht "
                    "importiert. Bitte nur die benötigten Host-Blöcke einfügen.";
        return out;
    }

    for (const auto& alias : order) {
        const Collected& c = by_alias.at(alias);
        // The defaults come last; set any earlier, they would block values from later blocks.
        out.hosts.push_back(SshConfigHost{alias, c.host_name.value_or(alias), c.port.value_or(22), c.user.value_or(""),
                                          c.identity_file.value_or("")});
    }
    return out;
}

}  // namespace trelvik::backend

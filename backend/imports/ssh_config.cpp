#include "backend/imports/ssh_config.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace trelvik::backend {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string quoted(std::string_view s) { return "„" + std::string(s) + "“"; }

// Keyword and arguments of one line: "Keyword arg …" or "Keyword=arg …"; arguments in
// double quotes may hold blanks. nullopt for an unclosed quote.
struct Line {
    std::string keyword;
    std::vector<std::string> args;
};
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

bool is_pattern(std::string_view alias) {
    return alias.find_first_of("*?") != std::string_view::npos || (!alias.empty() && alias.front() == '!');
}

// HostName may name the alias as %h; %% is a percent sign.
std::string expand_host_name(std::string_view value, std::string_view alias) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
            if (value[i + 1] == 'h') out.append(alias);
            else out.push_back('%');
            ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// The settings of one Host block, first value counting.
struct Block {
    std::vector<std::string> aliases;
    std::optional<std::string> host_name, user, identity_file;
    std::optional<int> port;
};

}  // namespace

SshConfig parse_ssh_config(std::string_view text) {
    SshConfig out;
    struct Collected {
        std::optional<std::string> host_name, user, identity_file;
        std::optional<int> port;
    };
    std::vector<std::string> order;
    std::map<std::string, Collected> by_alias;
    auto warn = [&](std::size_t number, const std::string& what) {
        out.warnings.push_back("Zeile " + std::to_string(number) + ": " + what);
    };
    auto close = [&](Block& block) {
        for (const auto& alias : block.aliases) {
            auto [it, fresh] = by_alias.try_emplace(alias);
            if (fresh) order.push_back(alias);
            Collected& c = it->second;
            if (!c.host_name && block.host_name) c.host_name = expand_host_name(*block.host_name, alias);
            if (!c.user) c.user = block.user;
            if (!c.port) c.port = block.port;
            if (!c.identity_file) c.identity_file = block.identity_file;
        }
        block = Block{};
    };

    Block block;
    bool in_block = false, warned_global = false;
    std::size_t number = 0, start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++number;
        while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
        while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
        if (raw.empty() || raw.front() == '#') continue;
        auto line = split_line(raw);
        if (!line) {
            warn(number, "Anführungszeichen nicht geschlossen; die Zeile wird übersprungen.");
            continue;
        }
        std::string keyword = lower(line->keyword);
        if (keyword == "host") {
            close(block);
            in_block = true;
            for (const auto& alias : line->args) {
                if (is_pattern(alias))
                    warn(number, "Host " + quoted(alias) +
                                     " ist ein Muster und beschreibt keinen einzelnen Server; übersprungen.");
                else block.aliases.push_back(alias);
            }
            if (line->args.empty()) warn(number, "Host ohne Namen; übersprungen.");
            continue;
        }
        if (keyword == "match") {
            close(block);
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
        if (line->args.empty()) {
            warn(number, line->keyword + " ohne Wert; übersprungen.");
            continue;
        }
        const std::string& value = line->args.front();
        if (keyword == "hostname" && !block.host_name) block.host_name = value;
        if (keyword == "user" && !block.user) block.user = value;
        if (keyword == "identityfile" && !block.identity_file) block.identity_file = value;
        if (keyword == "port" && !block.port) {
            int port = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || ptr != value.data() + value.size() || port < 1 || port > 65535)
                warn(number, "Port " + quoted(value) + " ist keine Portnummer; 22 wird verwendet.");
            else block.port = port;
        }
    }
    close(block);

    for (const auto& alias : order) {
        const Collected& c = by_alias.at(alias);
        out.hosts.push_back(SshConfigHost{alias, c.host_name.value_or(alias), c.port.value_or(22), c.user.value_or(""),
                                          c.identity_file.value_or("")});
    }
    return out;
}

}  // namespace trelvik::backend

/*
 * Builds the CLI11 validators that the commands attach to their arguments, and the words main
 * prints when parsing fails or help was asked. Number and InRange turn a value into its decimal
 * text through a parse function that throws UsageError. OneOf keeps a word and throws on any
 * other, and NotOneOf phrases that refusal. RefusedLine follows the chain of parsed subcommands to
 * the deepest one and names the words allowed there, using PathOf and FormOf. HelpAsked walks the
 * same chain looking for a counted --help.
 */
#include "arguments.h"

#include "numbers.h"

namespace orvel::cli {
namespace {

// "what: 'word' is not reset", "... is neither on nor off", "... is not on, off or refresh".
std::string NotOneOf(const std::string& what, const std::string& word, const std::vector<std::string>& words) {
    std::string choices;
    // Two words read as "neither on nor off". Any other count is listed with commas and a final
    // "or": three words give "not on, off or refresh", and one word gives "not reset".
    if (words.size() == 2) {
        choices = "neither " + words[0] + " nor " + words[1];
    } else {
        for (std::size_t i = 0; i < words.size(); ++i)
            choices += (i == 0 ? "not " : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return what + ": '" + word + "' is " + choices;
}

// "counters", "sim stick": the words that lead to a subcommand.
std::string PathOf(const CLI::App& command) {
    std::string path;
    // Walks up to the root app without including it, putting each name in front. For "mode" under
    // "counters" this gives "counters mode", and the root alone gives an empty path.
    for (const CLI::App* a = &command; a->get_parent() != nullptr; a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// "counters mode M", "relay R [STATE]".
std::string FormOf(const CLI::App& command) {
    std::string form = PathOf(command);
    // Only positionals appear in the form: a required one is named bare, and an optional one is
    // put in brackets.
    for (const CLI::Option* o : command.get_options([](const CLI::Option* o) { return o->get_positional(); }))
        form += " " + (o->get_required() ? o->get_name() : "[" + o->get_name() + "]");
    return form;
}

}  // namespace

CLI::Validator Number(std::function<std::uint64_t(const std::string&)> parse) {
    return CLI::Validator(
        [parse = std::move(parse)](std::string& text) {
            text = std::to_string(parse(text));
            return std::string();
        },
        "");
}

CLI::Validator InRange(std::string what, std::uint32_t lo, std::uint32_t hi) {
    return Number([what = std::move(what), lo, hi](const std::string& text) {
        return tools::ParseInRange(what, text, lo, hi);
    });
}

CLI::Validator OneOf(std::string what, std::vector<std::string> words) {
    return CLI::Validator(
        [what = std::move(what), words = std::move(words)](std::string& word) {
            for (const auto& w : words)
                if (w == word) return std::string();
            throw tools::UsageError(NotOneOf(what, word, words));
        },
        "");
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    // Named options keep CLI11's usual text. A positional shows only the REQUIRED label, or
    // nothing when it is optional.
    if (!option->get_positional()) return Formatter::make_option_opts(option);
    return option->get_required() ? " " + get_label("REQUIRED") : "";
}

std::string RefusedLine(CLI::App& app, const CLI::ParseError& error) {
    CLI::App* last = &app;   // the last command word the parser took
    while (!last->get_subcommands().empty()) last = last->get_subcommands().front();
    std::string word;   // the first word left over that is not an option
    // remaining(true) also collects the words left over inside subcommands, not only those of the
    // root.
    for (const auto& w : app.remaining(true))
        if (!w.empty() && w[0] != '-') {
            word = w;
            break;
        }
    if (word.empty()) return error.what();
    // No command was accepted at all, so the word stood where a top-level command goes.
    if (last == &app) return "unknown command '" + word + "'";
    // The {} filter lists every declared subcommand, parsed or not. A command with none has no
    // word to offer, so the parser's own message is used.
    const std::vector<CLI::App*> own = last->get_subcommands({});
    if (own.empty()) return error.what();
    std::vector<std::string> names;
    for (const CLI::App* sub : own) names.push_back(sub->get_name());
    std::string line = NotOneOf(PathOf(*last), word, names);
    // A word that must follow: each whole form, since nothing else shows them.
    if (last->get_require_subcommand_min() > 0) {
        std::string forms;
        for (const CLI::App* sub : own) forms += (forms.empty() ? "" : ", ") + FormOf(*sub);
        line += " (" + forms + ")";
    }
    return line;
}

bool HelpAsked(const CLI::App& app) {
    // The loop ends only through a return: either at a --help counted on some command on the
    // chain, or at the last parsed command.
    for (const CLI::App* a = &app;; a = a->get_subcommands().front()) {
        if (a->get_help_ptr() != nullptr && a->get_help_ptr()->count() > 0) return true;
        if (a->get_subcommands().empty()) return false;
    }
}

}  // namespace orvel::cli

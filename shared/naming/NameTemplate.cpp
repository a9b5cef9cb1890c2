/*
 * Compiles a naming template into parts and renders an output path from them. Parser reads the
 * text once, from left to right. It merges literal characters into Text parts, records a Separator
 * for each "/", and compiles each braced field into its alternatives, literal fallback and width.
 * Any fault throws Refused, which parse returns as a TemplateRefusal. render fills a list of path
 * components part by part, using chosenValue to pick each field's value and append to split
 * {folder}, and then assemble applies the SafeNames rules to each component.
 */
#include "shared/naming/NameTemplate.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/Paths.h"
#include "common/TextConversions.h"
#include "shared/naming/SafeNames.h"

namespace kestrova::naming {

namespace {

using Part = NameTemplate::Part;

// Thrown inside the parser only, so that each step can stop the parse where it finds fault.
struct Refused {
    TemplateRefusal refusal;
};

struct FieldName {
    std::string_view name;
    Field field;
};

// Lookup is an exact match, so "{Artist}" is an unknown field; the order here is the order in
// which fieldList prints the names.
constexpr std::array<FieldName, 10> fieldNames{{{"artist", Field::Artist},
                                                {"albumartist", Field::AlbumArtist},
                                                {"album", Field::Album},
                                                {"title", Field::Title},
                                                {"track", Field::Track},
                                                {"disc", Field::Disc},
                                                {"year", Field::Year},
                                                {"genre", Field::Genre},
                                                {"name", Field::Name},
                                                {"folder", Field::Folder}}};

// Builds "{artist}, {albumartist}, ..." for refusal messages.
std::string fieldList() {
    std::string list;
    for (const FieldName& named : fieldNames)
        list += (list.empty() ? "{" : ", {") + std::string(named.name) + "}";
    return list;
}

std::optional<Field> fieldNamed(std::string_view name) {
    for (const FieldName& named : fieldNames)
        if (named.name == name)
            return named.field;
    return std::nullopt;
}

// Empty text does not count as digits, so an empty value is never padded and an empty width is
// refused.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The parse of one template, left to right; `pos_` is a byte offset, columns count characters.
class Parser {
public:
    // The parser holds only a view, so the text must outlive it; parse meets this by calling run
    // within the same expression.
    explicit Parser(std::string_view text) : text_(text) {}
    std::vector<Part> run();

private:
    struct Span {
        std::size_t begin;
        std::size_t size;
    };

    std::size_t columnOf(std::size_t pos) const;
    std::string at(std::size_t pos) const { return "at column " + std::to_string(columnOf(pos)); }
    [[noreturn]] void refuse(std::size_t pos, std::string message) const;
    void step();
    void addText(char c);
    void separator();
    void checkComponent(std::size_t end) const;
    void field();
    Part compileField(std::size_t begin, std::size_t end) const;
    std::size_t takeWidth(Span& alternative) const;
    void checkNoWidth(Span alternative) const;
    std::string_view textOf(Span span) const { return text_.substr(span.begin, span.size); }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Part> parts_;
    // Byte offset at which the current component starts, used to point at a "." or ".." component.
    std::size_t componentStart_ = 0;
    // Offset of the last "/". It is read only after a separator has been seen, because the
    // template cannot start with "/" and its first component always holds text or a field.
    std::size_t lastSlash_ = 0;
    std::string componentText_; // the component's literal text, for "." and ".."
    // A component that holds a field skips the "."/".."/empty checks, because its text is known
    // only at render time, where the SafeNames rules apply.
    bool componentHasField_ = false;
};

// A well-formed UTF-8 sequence is one character, as a terminal shows it; any other byte is one.
std::size_t Parser::columnOf(std::size_t pos) const {
    // For "é/" and pos 2, the two-byte "é" counts as one step, so the "/" is at column 2.
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos; ++column) {
        const std::size_t length = text::utf8SequenceLength(text_, i);
        i += length == 0 ? 1 : length;
    }
    return column;
}

void Parser::refuse(std::size_t pos, std::string message) const {
    throw Refused{{columnOf(pos), std::move(message)}};
}

std::vector<Part> Parser::run() {
    // Thrown directly with column 0, which stands for the template as a whole.
    if (text_.empty())
        throw Refused{{0, "the template is empty"}};
    if (text_.front() == '/')
        refuse(0, "\"/\" at column 1 makes the path absolute; the template names a path below "
                  "the output folder");
    while (pos_ < text_.size())
        step();
    // The last component has no "/" after it, so it is checked here; "a/" is refused as a trailing
    // slash.
    checkComponent(text_.size());
    // Control characters are replaced only after parsing, so the "." and ".." checks saw the
    // literal text as written. A "/" cannot be here, because it always becomes a separator.
    for (Part& part : parts_)
        if (part.kind == Part::Kind::Text)
            part.text = withoutControls(part.text);
    return std::move(parts_);
}

void Parser::step() {
    const char c = text_[pos_];
    // Doubled braces are tested first, so "{{" becomes one literal "{" rather than the opening of
    // a field.
    const bool doubled = pos_ + 1 < text_.size() && text_[pos_ + 1] == c;
    if ((c == '{' || c == '}') && doubled) {
        addText(c);
        pos_ += 2;
    } else if (c == '{') {
        field();
    } else if (c == '}') {
        refuse(pos_, "\"}\" " + at(pos_) + " closes no field; \"}}\" writes a \"}\"");
    } else if (c == '/') {
        separator();
    } else {
        addText(c);
        ++pos_;
    }
}

void Parser::addText(char c) {
    // Consecutive literal characters share one Text part; a separator or a field between them
    // starts a new part.
    if (parts_.empty() || parts_.back().kind != Part::Kind::Text)
        parts_.push_back({});
    parts_.back().text += c;
    componentText_ += c;
}

void Parser::separator() {
    checkComponent(pos_);
    parts_.push_back({Part::Kind::Separator, {}, {}, {}, 0});
    // lastSlash_ keeps this "/" so that an empty next component ("a//b" or "a/") is reported at
    // it.
    lastSlash_ = pos_++;
    componentStart_ = pos_;
    componentText_.clear();
    componentHasField_ = false;
}

void Parser::checkComponent(std::size_t end) const {
    if (componentHasField_)
        return;
    // The trailing-"/" case is tested before the general empty case, so "a/" gets its own message.
    if (componentText_.empty() && end == text_.size())
        refuse(lastSlash_, "\"/\" " + at(lastSlash_) +
                               " ends the template; the part after the last \"/\" names the file");
    if (componentText_.empty())
        refuse(lastSlash_, "\"//\" " + at(lastSlash_) + " makes a folder without a name");
    if (componentText_ == "..")
        refuse(componentStart_, "\"..\" " + at(componentStart_) + " would leave the output folder");
    if (componentText_ == ".")
        refuse(componentStart_, "\".\" " + at(componentStart_) + " names no file or folder");
}

void Parser::field() {
    const std::size_t open = pos_;
    // The first brace after the opening one decides. A "}" closes the field and a "{" is refused
    // as nested, so "{a}}" closes at the first "}" and the second "}" then closes nothing.
    const std::size_t close = text_.find_first_of("{}", open + 1);
    if (close == std::string_view::npos)
        refuse(open, "the field opened " + at(open) + " has no \"}\"");
    if (text_[close] == '{')
        refuse(close, "\"{\" " + at(close) + " inside the field opened " + at(open) +
                          "; \"{{\" writes a \"{\" outside fields");
    parts_.push_back(compileField(open + 1, close));
    componentHasField_ = true;
    pos_ = close + 1;
}

Part Parser::compileField(std::size_t begin, std::size_t end) const {
    std::vector<Span> alternatives;
    for (std::size_t from = begin;;) {
        // Splits the field body on "|": "albumartist|artist|Unknown" gives three spans, and a body
        // with no "|" gives one span.
        const std::size_t bar = std::min(text_.find('|', from), end);
        alternatives.push_back({from, bar - from});
        if (bar == end)
            break;
        from = bar + 1;
    }
    // The width is taken off the last alternative before any name is looked up, so "track:02" is
    // checked as "track".
    Part part{Part::Kind::Field, {}, {}, {}, takeWidth(alternatives.back())};
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        const std::string_view name = textOf(alternatives[i]);
        const bool last = i + 1 == alternatives.size();
        if (!last)
            checkNoWidth(alternatives[i]);
        // A literal is allowed only as the last of several alternatives. An empty literal there
        // becomes an empty fallback ("{genre|}"), while a lone unknown or empty name is refused.
        if (const auto known = fieldNamed(name))
            part.fields.push_back(*known);
        else if (last && alternatives.size() > 1)
            part.fallback = withoutControls(name);
        else if (name.empty())
            refuse(alternatives[i].begin, "a field without a name " + at(alternatives[i].begin) +
                                              "; the fields are " + fieldList());
        else
            refuse(alternatives[i].begin, "unknown field " + quoted(name) + " " +
                                              at(alternatives[i].begin) + "; the fields are " +
                                              fieldList());
    }
    return part;
}

// A ":" and digits at the end of the field; a ":" that follows no field name and is followed
// by something else belongs to the literal text.
std::size_t Parser::takeWidth(Span& alternative) const {
    const std::string_view text = textOf(alternative);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return 0;
    const std::string_view digits = text.substr(colon + 1);
    const std::size_t digitsAt = alternative.begin + colon + 1;
    // A colon stays literal only when it is followed by something other than digits and preceded
    // by no field name: "{title|Vol: One}" keeps it, while "{track:x}" is refused as a width.
    if (!allDigits(digits) && !fieldNamed(text.substr(0, colon)))
        return 0;
    const std::size_t significant = digits.find_first_not_of('0');
    // Exactly one significant digit is accepted: "02" and "2" give 2, while "00", "10" and "" are
    // refused, as is a literal that ends in ":12".
    if (!allDigits(digits) || significant == std::string_view::npos ||
        digits.size() - significant > 1)
        refuse(digitsAt, "the width " + quoted(digits) + " " + at(digitsAt) +
                             " is not a number from 1 to 9, as in {track:02}");
    // Shrinking the span leaves only the name for the lookup in compileField.
    alternative.size = colon;
    // Any leading zeros come before the single significant digit, so the last character is the
    // width.
    return static_cast<std::size_t>(digits.back() - '0');
}

void Parser::checkNoWidth(Span alternative) const {
    const std::string_view text = textOf(alternative);
    // Only a ":" after a known field name is refused here; any other name with a colon is refused
    // later in compileField as an unknown field.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && fieldNamed(text.substr(0, colon)))
        refuse(alternative.begin + colon, "the width " + at(alternative.begin + colon) +
                                              " goes at the end of the field, as in "
                                              "{track|disc:02}");
}

// A value on its way into the path: a tag's text still to be cleaned, text to be taken as it
// is (the input's own name, the template's literals, cleaned when parsed), or {folder}, whose
// "/" stay folder separators.
struct Value {
    enum class Kind { Tag, Ready, Folders } kind = Kind::Ready;
    std::string text;
};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    // Blanks alone trim to empty, which chosenValue treats as missing.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

Value tag(std::string_view text) {
    return {Value::Kind::Tag, std::string(trimmed(text))};
}

// "3/12" is the third of twelve: the name wants the 3.
Value number(std::string_view text) {
    const std::string_view value = trimmed(text);
    // The text is trimmed, cut at the first "/" and trimmed again, so " 3 / 12" gives "3" and
    // "/12" gives nothing.
    return tag(value.substr(0, value.find('/')));
}

Value fieldValue(Field field, const codec::TagFields& tags, const InputFacts& input) {
    switch (field) {
    case Field::Artist:
        return tag(tags.artist);
    case Field::AlbumArtist:
        // The artist stands in when the album artist is blank after trimming.
        return tag(trimmed(tags.albumArtist).empty() ? tags.artist : tags.albumArtist);
    case Field::Album:
        return tag(tags.album);
    case Field::Title:
        return tag(tags.title);
    case Field::Track:
        return number(tags.track);
    case Field::Disc:
        return number(tags.disc);
    case Field::Year:
        return tag(tags.year);
    case Field::Genre:
        return tag(tags.genre);
    case Field::Name:
        // The input's name and folder go in untrimmed, as Ready and Folders values, so
        // cleanTagText never touches them.
        return {Value::Kind::Ready, input.name};
    case Field::Folder:
        return {Value::Kind::Folders, input.folder};
    }
    // Reached only for a value outside the enumerators; it returns an empty Ready value, which
    // counts as missing.
    return {};
}

Value defaultValue(Field field, const InputFacts& input) {
    switch (field) {
    case Field::Artist:
    case Field::AlbumArtist:
        return {Value::Kind::Ready, "Unknown Artist"};
    case Field::Album:
        return {Value::Kind::Ready, "Unknown Album"};
    case Field::Title:
        // The title falls back to the input's own name; Track, Disc, Year, Genre, Name and Folder
        // fall back to nothing.
        return {Value::Kind::Ready, input.name};
    default:
        return {};
    }
}

Value chosenValue(const Part& part, const codec::TagFields& tags, const InputFacts& input) {
    Value value;
    // The first alternative that has text wins.
    for (const Field field : part.fields) {
        value = fieldValue(field, tags, input);
        if (!value.text.empty())
            break;
    }
    // A fallback, even an empty one, takes priority over the default. fields always holds at least
    // one entry, because compileField refuses a lone literal and a nameless leading alternative.
    if (value.text.empty())
        value = part.fallback ? Value{Value::Kind::Ready, *part.fallback}
                              : defaultValue(part.fields.back(), input);
    // Padding also applies to defaults and fallbacks: width 2 turns "3" into "03" and leaves "12"
    // and "3a" as they are.
    if (allDigits(value.text) && value.text.size() < part.width)
        value.text.insert(0, part.width - value.text.size(), '0');
    return value;
}

void append(std::vector<std::string>& components, const Value& value) {
    if (value.kind == Value::Kind::Tag) {
        // Tag text is cleaned here, which turns any "/" into "-".
        components.back() += cleanTagText(value.text);
        return;
    }
    if (value.kind == Value::Kind::Ready) {
        // Ready text is appended as it is; literals and fallbacks were already cleaned at parse
        // time.
        components.back() += value.text;
        return;
    }
    // The first piece joins the component being built, and each "/" starts a new component, so
    // "x{folder}y" with "A/B" gives "xA" and "By".
    for (std::size_t from = 0;;) {
        const std::size_t slash = value.text.find('/', from);
        components.back() += value.text.substr(from, slash - from);
        if (slash == std::string::npos)
            return;
        components.emplace_back();
        from = slash + 1;
    }
}

// Folders left empty are left out; the file's name is never empty.
std::string assemble(const std::vector<std::string>& components, const InputFacts& input,
                     std::string_view extension) {
    std::string path;
    // Every component but the last is a folder; one that is empty once made safe is dropped rather
    // than written as "//".
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string folder = safeFolderName(components[i]);
        if (!folder.empty())
            path += folder + '/';
    }
    // A dot is added only to a non-empty extension that lacks one: "mp3" gives ".mp3", and ""
    // gives no extension.
    const std::string dot = extension.empty() || extension.front() == '.' ? "" : ".";
    return path + safeFileName(components.back(), input.name, dot + std::string(extension));
}

} // namespace

std::string NameTemplate::render(const codec::TagFields& tags, const InputFacts& input,
                                 std::string_view extension) const {
    // Rendering starts with one empty component and each Separator opens the next, so the last
    // component is always the file's name.
    std::vector<std::string> components(1);
    for (const Part& part : parts_) {
        if (part.kind == Part::Kind::Separator)
            components.emplace_back();
        else if (part.kind == Part::Kind::Text)
            components.back() += part.text;
        else
            append(components, chosenValue(part, tags, input));
    }
    return assemble(components, input, extension);
}

std::variant<NameTemplate, TemplateRefusal> NameTemplate::parse(std::string_view text) {
    try {
        // Refused is thrown only inside Parser, so catching it here turns every parse fault into a
        // returned refusal.
        return NameTemplate(Parser(text).run());
    } catch (const Refused& refused) {
        return refused.refusal;
    }
}

std::string namedPath(const NameTemplate& name, const std::string& base,
                      const std::string& inputPath, const std::string& folder,
                      std::string_view extension, codec::TagCarrier* tags,
                      std::vector<std::string>& warnings) {
    codec::TagFields fields;
    if (tags)
        fields = tags->fields(inputPath, warnings);
    const InputFacts facts{paths::baseName(paths::fileName(inputPath)), folder};
    const std::string relative = name.render(fields, facts, extension);
    // An empty base leaves the rendered path relative.
    return base.empty() ? relative : paths::join(base, relative);
}

} // namespace kestrova::naming

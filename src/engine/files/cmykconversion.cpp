/*
 * Turns the RGB colours of a PDF into CMYK in place, using an ICC output profile read once at
 * construction. Transforms holds the colour engine's handles and a table of black ink for greys;
 * ColourFilter uses it to rewrite colour operators in content streams, and convert uses it for
 * shadings, images and palettes. Content filters are attached before the named colour spaces are
 * changed, because they must know which names were RGB. They run only when the streams are read or
 * written, so the CmykConversion must still exist then. Shadings and images that cannot be read
 * this way keep their colours and their space.
 */
#include "engine/files/cmykconversion.h"

#include "engine/error.h"
#include "engine/files/cmykfiles.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <lcms2.h>

namespace {

// Samples of a shading's colour ramp once it is CMYK: the ramp of a gradient of many stops, with
// 16 bits each, so no step shows at print resolution.
constexpr int shading_samples = 256;

// A function or image this conversion does not read; it stays as it was.
struct Unconverted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A missing key reads as null in qpdf, so it also gives otherwise.
double number_of(QPDFObjectHandle object, double otherwise)
{
    return object.isNumber() ? object.getNumericValue() : otherwise;
}

// Anything but an array gives an empty list, which callers take as "not given". An item that is no
// number counts as 0, so that the others keep their places.
std::vector<double> numbers_of(QPDFObjectHandle array)
{
    std::vector<double> numbers;
    if (array.isArray())
        for (QPDFObjectHandle item : array.aitems())
            numbers.push_back(number_of(item, 0));
    return numbers;
}

// Trailing zeros are trimmed, so a whole number such as 256.0 is written as 256, the form /Size
// needs.
QPDFObjectHandle number_array(const std::vector<double> &numbers)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (const double value : numbers)
        array.appendItem(QPDFObjectHandle::newReal(value, 4, true));
    return array;
}

// A colour part as content streams write it: four decimals at most, no trailing zeros.
std::string part_text(double value)
{
    // 0.5 goes from "0.5000" to "0.5", and 1 from "1.0000" over "1." to "1". The decimal point
    // stops the loop, so the zero of "0.0000" before it is kept.
    QByteArray text = QByteArray::number(std::clamp(value, 0.0, 1.0), 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text.toStdString();
}

// Declared ahead because evaluate reads sampled functions through it.
std::string stream_bytes(QPDFObjectHandle stream, qpdf_stream_decode_level_e level);

// The value of a one-input function at t, as PDFs write them in shadings: exponential (2), stitching
// (3) and sampled (0) functions, or an array of functions of one output each.
std::vector<double> evaluate(QPDFObjectHandle function, double t, int depth = 0)
{
    // The limit also ends the recursion when a function refers back to itself.
    if (depth > 8)
        throw Unconverted("functions nested too deep");
    // Each part gives its own outputs and they are joined in order: three functions of one output
    // make one RGB colour.
    if (function.isArray()) {
        std::vector<double> out;
        for (QPDFObjectHandle part : function.aitems()) {
            const std::vector<double> one = evaluate(part, t, depth + 1);
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }
    QPDFObjectHandle dict = function.isStream() ? function.getDict() : function;
    if (!dict.isDictionary())
        throw Unconverted("no function");
    const std::vector<double> domain = numbers_of(dict.getKey("/Domain"));
    if (domain.size() < 2)
        throw Unconverted("a function without domain");
    // Inputs outside the domain take the value at its nearer end.
    t = std::clamp(t, domain[0], domain[1]);
    const int type = static_cast<int>(number_of(dict.getKey("/FunctionType"), -1));
    // Each output is C0 + t^N * (C1 - C0). With C0 = {1, 0, 0}, C1 = {0, 0, 1}, N = 1 and t = 0.25
    // the result is {0.75, 0, 0.25}. A missing C0 is {0} and a missing C1 is {1}, as the PDF
    // format defines.
    if (type == 2) {
        std::vector<double> c0 = numbers_of(dict.getKey("/C0"));
        std::vector<double> c1 = numbers_of(dict.getKey("/C1"));
        if (c0.empty())
            c0 = {0};
        if (c1.empty())
            c1 = {1};
        if (c0.size() != c1.size())
            throw Unconverted("an exponential function of uneven ends");
        const double power = std::pow(t, number_of(dict.getKey("/N"), 1));
        for (size_t i = 0; i < c0.size(); ++i)
            c0[i] += power * (c1[i] - c0[i]);
        return c0;
    }
    if (type == 3) {
        QPDFObjectHandle parts = dict.getKey("/Functions");
        const std::vector<double> bounds = numbers_of(dict.getKey("/Bounds"));
        const std::vector<double> encode = numbers_of(dict.getKey("/Encode"));
        // n bounds split the domain into n + 1 parts, each with one function and one pair of
        // encode values; the indexing below relies on these sizes.
        if (!parts.isArray() || parts.getArrayNItems() != static_cast<int>(bounds.size()) + 1
            || encode.size() != 2 * (bounds.size() + 1))
            throw Unconverted("a stitching function of uneven parts");
        // Finds the part t falls in; a t equal to a bound belongs to the part after it. With
        // domain 0 to 1, bounds {0.5}, encode {0, 1, 0, 1} and t = 0.75, k is 1, the part runs
        // from 0.5 to 1, and its function is asked at 0.5.
        size_t k = 0;
        while (k < bounds.size() && t >= bounds[k])
            ++k;
        const double low = k == 0 ? domain[0] : bounds[k - 1];
        const double high = k == bounds.size() ? domain[1] : bounds[k];
        const double e0 = encode[2 * k], e1 = encode[2 * k + 1];
        // A part of no width would divide by zero, so it takes the start of its encode pair.
        const double inner = high > low ? e0 + (t - low) * (e1 - e0) / (high - low) : e0;
        return evaluate(parts.getArrayItem(static_cast<int>(k)), inner, depth + 1);
    }
    if (type == 0 && function.isStream()) {
        const std::vector<double> size = numbers_of(dict.getKey("/Size"));
        const std::vector<double> range = numbers_of(dict.getKey("/Range"));
        const int bits = static_cast<int>(number_of(dict.getKey("/BitsPerSample"), 0));
        // Only one input and samples of whole bytes are read, so no bits need unpacking.
        if (size.size() != 1 || size[0] < 1 || range.size() < 2 || (bits != 8 && bits != 16))
            throw Unconverted("a sampled function this conversion does not read");
        const size_t outputs = range.size() / 2;
        const int count = static_cast<int>(size[0]);
        // Without a fitting /Encode the domain spreads over all samples, from index 0 to count -
        // 1; without a fitting /Decode the samples spread over /Range.
        std::vector<double> encode = numbers_of(dict.getKey("/Encode"));
        if (encode.size() != 2)
            encode = {0, static_cast<double>(count - 1)};
        std::vector<double> decode = numbers_of(dict.getKey("/Decode"));
        if (decode.size() != range.size())
            decode = range;
        const std::string data = stream_bytes(function, qpdf_dl_generalized);
        const size_t width = static_cast<size_t>(bits / 8);
        // Checked before reading, so that sample() stays inside data for each index used below.
        if (data.size() < static_cast<size_t>(count) * outputs * width)
            throw Unconverted("a sampled function short of samples");
        // Samples lie output by output for each position. With 3 outputs of 16 bits, output 1 of
        // position 3 starts at byte (3 * 3 + 1) * 2 = 20, high byte first. The result is scaled to
        // 0 to 1.
        const auto sample = [&](int at, size_t output) {
            const size_t place = (static_cast<size_t>(at) * outputs + output) * width;
            double value = static_cast<unsigned char>(data[place]);
            if (width == 2)
                value = value * 256 + static_cast<unsigned char>(data[place + 1]);
            return value / (width == 2 ? 65535.0 : 255.0);
        };
        const double span = domain[1] - domain[0];
        // The position among the samples, with a fraction: 256 samples over the domain 0 to 1 give
        // 127.5 at t = 0.5, halfway between samples 127 and 128.
        const double e = std::clamp(encode[0] + (span > 0 ? (t - domain[0]) / span : 0) * (encode[1] - encode[0]), 0.0,
                                    static_cast<double>(count - 1));
        const int below = static_cast<int>(std::floor(e));
        // At the last sample there is none above, so it is mixed with itself.
        const int above = std::min(below + 1, count - 1);
        std::vector<double> out(outputs);
        for (size_t i = 0; i < outputs; ++i) {
            const double value = sample(below, i) + (e - below) * (sample(above, i) - sample(below, i));
            out[i] = std::clamp(decode[2 * i] + value * (decode[2 * i + 1] - decode[2 * i]), range[2 * i],
                                range[2 * i + 1]);
        }
        return out;
    }
    throw Unconverted("a function this conversion does not read");
}

// Returns the decoded bytes as a copy; qpdf throws when it cannot undo the stream's coding at the
// level asked for.
std::string stream_bytes(QPDFObjectHandle stream, qpdf_stream_decode_level_e level)
{
    const std::shared_ptr<Buffer> data = stream.getStreamData(level);
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

bool is_named(QPDFObjectHandle dict, const char *key, const char *name)
{
    QPDFObjectHandle value = dict.getKey(key);
    return value.isName() && value.getName() == name;
}

}  // namespace

// The profile's transforms: RGB colours and image samples to CMYK, and greys to black ink.
class CmykConversion::Transforms
{
public:
    // Needs the bytes of profile only while it runs: the profiles are closed once the transforms
    // exist, which do not depend on them.
    explicit Transforms(const QByteArray &profile)
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.constData(), static_cast<cmsUInt32Number>(profile.size()));
        if (!cmyk || cmsGetColorSpace(cmyk) != cmsSigCmykData) {
            if (cmyk)
                cmsCloseProfile(cmyk);
            cmsCloseProfile(srgb);
            cmsCloseProfile(lab);
            throw TesviraRequestError(QStringLiteral("The output profile is not a CMYK ICC profile"),
                                      Refusal::OutputProfile);
        }
        // Relative colorimetric with black point compensation: colours the press can print stay as
        // they are, the darkest RGB becomes the press's darkest.
        const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
        // Single colours go through 16 bits a part in the machine's own byte order, so that little
        // is lost to rounding before four decimals are written.
        colours = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC, flags);
        samples8 = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, flags);
        // The SE formats swap the bytes of each sample, as PDF image samples have the high byte
        // first and a little-endian machine does not.
        samples16 = cmsCreateTransform(srgb, TYPE_RGB_16_SE, cmyk, TYPE_CMYK_16_SE, INTENT_RELATIVE_COLORIMETRIC,
                                       flags);
        // These two serve only to build the black table: one gives the lightness of an RGB grey,
        // the other that of an amount of ink.
        cmsHTRANSFORM grey_lightness = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                                          INTENT_RELATIVE_COLORIMETRIC, flags);
        cmsHTRANSFORM ink_lightness = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                         INTENT_RELATIVE_COLORIMETRIC, flags);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
        cmsCloseProfile(cmyk);
        // A destructor does not run for an object whose constructor throws, so what was made is
        // deleted here first.
        if (!colours || !samples8 || !samples16 || !grey_lightness || !ink_lightness) {
            for (cmsHTRANSFORM made : {grey_lightness, ink_lightness})
                if (made)
                    cmsDeleteTransform(made);
            release();
            throw TesviraRequestError(QStringLiteral("The output profile cannot convert colours"),
                                      Refusal::OutputProfile);
        }
        build_black(grey_lightness, ink_lightness);
        cmsDeleteTransform(grey_lightness);
        cmsDeleteTransform(ink_lightness);
    }
    ~Transforms() { release(); }
    Transforms(const Transforms &) = delete;
    Transforms &operator=(const Transforms &) = delete;

    // Takes parts from 0 to 1, clamping those beyond, and returns the four inks from 0 to 1.
    std::array<double, 4> cmyk(double red, double green, double blue) const
    {
        // Exactly equal parts skip the profile and print in black ink alone; a colour that is only
        // nearly grey goes through the profile and may use all four inks.
        if (red == green && green == blue) {
            // The grey becomes a place in the table, and the two entries around it are mixed: 0.5
            // gives 511.5, the mean of entries 511 and 512. White gives 1023, where above is held
            // at the last entry.
            const double grey = std::clamp(red, 0.0, 1.0) * (black.size() - 1);
            const size_t below = static_cast<size_t>(std::floor(grey));
            const size_t above = std::min(below + 1, black.size() - 1);
            return {0, 0, 0, black[below] + (grey - below) * (black[above] - black[below])};
        }
        const cmsUInt16Number in[3] = {to16(red), to16(green), to16(blue)};
        cmsUInt16Number out[4] = {};
        cmsDoTransform(colours, in, out, 1);
        return {out[0] / 65535.0, out[1] / 65535.0, out[2] / 65535.0, out[3] / 65535.0};
    }

    // Image samples, three parts each of bits 8 or 16 (big-endian), to four.
    std::string samples(const std::string &rgb, int bits) const
    {
        // Bytes left over after the last whole pixel are dropped. 600 bytes of 8 bits are 200
        // pixels and come out as 800 bytes. Grey pixels go through the profile here too, unlike in
        // cmyk().
        const size_t width = bits == 16 ? 2 : 1;
        const size_t pixels = rgb.size() / (3 * width);
        std::string cmyk(pixels * 4 * width, '\0');
        cmsDoTransform(bits == 16 ? samples16 : samples8, rgb.data(), cmyk.data(),
                       static_cast<cmsUInt32Number>(pixels));
        return cmyk;
    }

private:
    static cmsUInt16Number to16(double value)
    {
        return static_cast<cmsUInt16Number>(std::lround(std::clamp(value, 0.0, 1.0) * 65535));
    }

    // For every grey, the black ink that prints its lightness (L*): found by halving, as lightness
    // falls with ink. White is no ink and black is full ink, whatever the profile says of them.
    void build_black(cmsHTRANSFORM grey_lightness, cmsHTRANSFORM ink_lightness)
    {
        // The table's size sets the steps between greys; cmyk() takes it from black.size() and
        // mixes between entries.
        black.assign(1024, 0.0);
        const auto ink_l = [&](double k) {
            const double ink[4] = {0, 0, 0, k * 100};  // the double CMYK of the colour engine is 0 to 100
            cmsCIELab lab{};
            cmsDoTransform(ink_lightness, ink, &lab, 1);
            return lab.L;
        };
        for (size_t i = 0; i < black.size(); ++i) {
            const double grey = static_cast<double>(i) / (black.size() - 1);
            const double rgb[3] = {grey, grey, grey};
            cmsCIELab lab{};
            cmsDoTransform(grey_lightness, rgb, &lab, 1);
            // Ink that prints too light moves the lower end up, ink that prints too dark or just
            // right moves the upper end down. After 24 halvings the interval is 1/16777216 wide. A
            // grey darker than full black ink can print ends close to 1.
            double low = 0, high = 1;
            for (int step = 0; step < 24; ++step) {
                const double middle = (low + high) / 2;
                (ink_l(middle) > lab.L ? low : high) = middle;
            }
            black[i] = (low + high) / 2;
        }
        // Halving only comes near the ends, so they are set: "0 0 0 rg" then gives exactly full
        // black ink, and "1 1 1 rg" none.
        black.front() = 1;
        black.back() = 0;
    }

    // Works on a half-built object too, since the handles start as null and only those made are
    // deleted.
    void release()
    {
        for (cmsHTRANSFORM *made : {&colours, &samples8, &samples16})
            if (*made) {
                cmsDeleteTransform(*made);
                *made = nullptr;
            }
    }

    cmsHTRANSFORM colours = nullptr;
    cmsHTRANSFORM samples8 = nullptr;
    cmsHTRANSFORM samples16 = nullptr;
    std::vector<double> black;  // ink by grey, 0 (black) to 1 (white) in even steps
};

namespace {

// Rewrites the colour operators of one content stream: RGB colours become CMYK, greys black ink.
// The colour space in force is part of the graphics state, so it is saved and restored with it.
class ColourFilter : public QPDFObjectHandle::TokenFilter
{
public:
    using Convert = std::function<std::array<double, 4>(double, double, double)>;
    // rgb_names: the names of the stream's resource colour spaces that were RGB.
    ColourFilter(Convert convert, std::set<std::string> rgb_names)
        : convert(std::move(convert)), rgb_names(std::move(rgb_names))
    {
    }

    // In a content stream operands come before their operator, so tokens wait in pending until a
    // word tells what they are for. The operator then either replaces them or lets them through
    // unchanged.
    void handleToken(QPDFTokenizer::Token const &token) override
    {
        switch (token.getType()) {
        case QPDFTokenizer::tt_word: operate(token); break;
        // What waits is written first to keep the stream's order; the image's own bytes pass as
        // they are.
        case QPDFTokenizer::tt_inline_image:
            flush();
            writeToken(token);
            break;
        default: pending.push_back(token); break;
        }
    }
    // Operands or whitespace after the last operator would be lost without this.
    void handleEOF() override { flush(); }

private:
    // Filling and stroking have separate colour spaces, so each has its own flag; false means that
    // numbers for "sc" or "SC" are left alone.
    struct Spaces {
        bool fill_rgb = false;
        bool stroke_rgb = false;
    };

    void flush()
    {
        for (const QPDFTokenizer::Token &token : pending)
            writeToken(token);
        pending.clear();
    }

    // The pending operands, whitespace and comments left out.
    std::vector<QPDFTokenizer::Token> operands() const
    {
        std::vector<QPDFTokenizer::Token> found;
        for (const QPDFTokenizer::Token &token : pending)
            if (token.getType() != QPDFTokenizer::tt_space && token.getType() != QPDFTokenizer::tt_comment)
                found.push_back(token);
        return found;
    }

    // Writes the CMYK of the three pending numbers with op, or returns false when they are not three numbers.
    bool write_cmyk(const std::string &op)
    {
        const std::vector<QPDFTokenizer::Token> given = operands();
        // A false return has written nothing and left pending whole, so the caller can still pass
        // the operator through as it was.
        if (given.size() != 3)
            return false;
        double rgb[3];
        for (int i = 0; i < 3; ++i) {
            const auto type = given[static_cast<size_t>(i)].getType();
            if (type != QPDFTokenizer::tt_integer && type != QPDFTokenizer::tt_real)
                return false;
            // QByteArray reads numbers with a decimal point whatever the locale.
            rgb[i] = QByteArray::fromStdString(given[static_cast<size_t>(i)].getValue()).toDouble();
        }
        const std::array<double, 4> cmyk = convert(rgb[0], rgb[1], rgb[2]);
        // The whitespace before the operands keeps the stream's lines as they were.
        for (const QPDFTokenizer::Token &token : pending) {
            if (token.getType() != QPDFTokenizer::tt_space)
                break;
            writeToken(token);
        }
        // Cleared before writing, so that the RGB operands do not appear again at the next flush.
        // "0 0 0 rg" becomes "0 0 0 1 k".
        pending.clear();
        write(part_text(cmyk[0]) + ' ' + part_text(cmyk[1]) + ' ' + part_text(cmyk[2]) + ' ' + part_text(cmyk[3]) + ' '
              + op);
        return true;
    }

    // Handles one operator with the operands waiting for it. Branches that wrote a replacement
    // return; the others fall through to the end, where operands and operator are written
    // unchanged.
    void operate(const QPDFTokenizer::Token &token)
    {
        const std::string op = token.getValue();
        const bool stroke = op == "RG" || op == "CS" || op == "SC" || op == "SCN" || op == "G" || op == "K";
        // A reference into state, so setting rgb below changes the flag for filling or for
        // stroking.
        bool &rgb = stroke ? state.stroke_rgb : state.fill_rgb;
        if (op == "q") {
            saved.push_back(state);
        } else if (op == "Q") {
            // A "Q" without its "q" leaves the state alone.
            if (!saved.empty()) {
                state = saved.back();
                saved.pop_back();
            }
        } else if (op == "rg" || op == "RG") {
            rgb = false;
            // "k" and "K" set the colour space together with the colour, as "rg" and "RG" do, so
            // no "cs" has to be added.
            if (write_cmyk(op == "rg" ? "k" : "K"))
                return;
        } else if (op == "cs" || op == "CS") {
            const std::vector<QPDFTokenizer::Token> given = operands();
            const std::string name = given.size() == 1 ? given[0].getValue() : std::string();
            // A name from the resources is written unchanged and only remembered as RGB: convert()
            // later makes that same name stand for /DeviceCMYK.
            rgb = name == "/DeviceRGB" || name == "/CalRGB" || rgb_names.count(name) > 0;
            if (name == "/DeviceRGB" || name == "/CalRGB") {
                pending.clear();
                // The space in front stands for the whitespace dropped with pending and keeps the
                // name apart from the token before. Choosing either device space also sets the
                // colour to black, so the initial colour stays black.
                write(" /DeviceCMYK " + op);
                return;
            }
        } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
            // "scn" with a pattern's name does not have three numbers, so it falls through and is
            // written as it was.
            if (rgb && write_cmyk(op))
                return;
        } else if (op == "g" || op == "G" || op == "k" || op == "K") {
            // These choose a grey or CMYK space themselves, so a later "sc" no longer carries RGB.
            rgb = false;
        }
        flush();
        writeToken(token);
    }

    Convert convert;
    std::set<std::string> rgb_names;
    std::vector<QPDFTokenizer::Token> pending;
    Spaces state;
    std::vector<Spaces> saved;
};

// The names of the RGB colour spaces of resources, which the stream's "cs" may set.
std::set<std::string> rgb_space_names(QPDFObjectHandle resources)
{
    // The keys keep their leading slash, as name tokens do, so the filter can compare the two
    // directly.
    std::set<std::string> names;
    if (!resources.isDictionary())
        return names;
    QPDFObjectHandle spaces = resources.getKey("/ColorSpace");
    if (spaces.isDictionary())
        for (const auto &[name, space] : spaces.ditems())
            if (cmykfiles::is_rgb(space))
                names.insert(name);
    return names;
}

}  // namespace

// The profile is checked here, so a file that is not CMYK throws before any PDF is touched.
CmykConversion::CmykConversion(const QByteArray &profile) : transforms(std::make_unique<Transforms>(profile)) {}

// Defined here, where Transforms is a complete type, as the unique_ptr needs in order to delete
// it.
CmykConversion::~CmykConversion() = default;

std::array<double, 4> CmykConversion::cmyk(double red, double green, double blue) const
{
    return transforms->cmyk(red, green, blue);
}

// Changes pdf in place and does not write it. The passes run in a fixed order: filters, listing,
// shadings, images, then named spaces.
void CmykConversion::convert(QPDF &pdf) const
{
    // Holds this, and each filter keeps a copy of it: the conversion must outlive the writing of
    // pdf.
    const auto to_cmyk = [this](double r, double g, double b) { return transforms->cmyk(r, g, b); };
    // Each stream gets a filter of its own, as a filter holds pending tokens and a graphics state.
    // The RGB names are gathered at this moment, not when the filter runs.
    const auto filter_for = [&](QPDFObjectHandle resources) {
        return std::make_shared<ColourFilter>(to_cmyk, rgb_space_names(resources));
    };
    // The streams' filters first: they need the resource spaces as they were.
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages())
        page.addContentTokenFilter(filter_for(page.getAttribute("/Resources", false)));
    std::vector<QPDFObjectHandle> images, shadings, resources;
    // Listed first: the conversion adds objects of its own, which need no visit.
    cmykfiles::each_dictionary(pdf, [&](QPDFObjectHandle object, QPDFObjectHandle dict) {
        // Forms and tiling patterns (type 1) have content streams of their own, whose names come
        // from their own resources.
        if (object.isStream()
            && (is_named(dict, "/Subtype", "/Form") || number_of(dict.getKey("/PatternType"), 0) == 1))
            object.addTokenFilter(filter_for(dict.getKey("/Resources")));
        if (object.isStream() && is_named(dict, "/Subtype", "/Image"))
            images.push_back(object);
        // The handles listed share the document's objects, so a change made through them reaches
        // the PDF.
        if (dict.hasKey("/ShadingType"))
            shadings.push_back(dict);
        // Only resources have a dictionary under this key; an image or a shading has a name or an
        // array there.
        if (dict.getKey("/ColorSpace").isDictionary())
            resources.push_back(dict);
    });

    for (QPDFObjectHandle &shading : shadings) {
        if (!cmykfiles::is_rgb(shading.getKey("/ColorSpace")))
            continue;
        const int type = static_cast<int>(number_of(shading.getKey("/ShadingType"), 0));
        QPDFObjectHandle function = shading.getKey("/Function");
        // Axial and radial shadings: one input along the ramp. Others are left for the preflight.
        if ((type != 2 && type != 3) || function.isNull())
            continue;
        // Without two numbers the domain is 0 to 1, the PDF default.
        std::vector<double> domain = numbers_of(shading.getKey("/Domain"));
        if (domain.size() != 2)
            domain = {0, 1};
        std::string samples;
        try {
            for (int i = 0; i < shading_samples; ++i) {
                // The first and last samples fall exactly on the ends of the domain; with 0 to 1,
                // sample 51 is at 51 / 255 = 0.2.
                const double t = domain[0] + (domain[1] - domain[0]) * i / (shading_samples - 1);
                const std::vector<double> rgb = evaluate(function, t);
                if (rgb.size() != 3)
                    throw Unconverted("a ramp of other than three parts");
                for (const double part : transforms->cmyk(rgb[0], rgb[1], rgb[2])) {
                    // A part of 0.5 becomes 32768, written as the bytes 0x80 and 0x00. The whole
                    // ramp takes 256 * 4 * 2 = 2048 bytes.
                    const auto value = static_cast<unsigned>(std::lround(std::clamp(part, 0.0, 1.0) * 65535));
                    samples += static_cast<char>(value >> 8);
                    samples += static_cast<char>(value & 0xff);
                }
            }
        } catch (const Unconverted &) {
            // Nothing of the shading has been changed yet, so it stays whole, with its RGB
            // function and space.
            continue;
        }
        QPDFObjectHandle ramp = QPDFObjectHandle::newStream(&pdf, samples);
        QPDFObjectHandle ramp_dict = ramp.getDict();
        ramp_dict.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(0));
        ramp_dict.replaceKey("/Domain", number_array(domain));
        // Four pairs make four outputs, one for each ink. /Encode and /Decode are left out: their
        // defaults, all samples and this range, are what the ramp needs.
        ramp_dict.replaceKey("/Range", number_array({0, 1, 0, 1, 0, 1, 0, 1}));
        ramp_dict.replaceKey("/Size", number_array({static_cast<double>(shading_samples)}));
        ramp_dict.replaceKey("/BitsPerSample", QPDFObjectHandle::newInteger(16));
        // Function and colour space change together, since a function of four outputs fits only a
        // space of four parts.
        shading.replaceKey("/Function", ramp);
        shading.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
        const std::vector<double> background = numbers_of(shading.getKey("/Background"));
        // The background is given in the shading's own space, so it has to follow it to CMYK.
        if (background.size() == 3) {
            const std::array<double, 4> cmyk = transforms->cmyk(background[0], background[1], background[2]);
            shading.replaceKey("/Background", number_array({cmyk[0], cmyk[1], cmyk[2], cmyk[3]}));
        }
    }

    for (QPDFObjectHandle &image : images) {
        QPDFObjectHandle dict = image.getDict();
        QPDFObjectHandle space = dict.getKey("/ColorSpace");
        // A stencil mask has no colours of its own; it is painted in the current fill colour.
        if (!cmykfiles::is_rgb(space)
            || (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()))
            continue;
        // An indexed space is an array of four: the name, the base space, the highest index and
        // the table of colours.
        if (space.isArray() && space.getArrayNItems() == 4 && space.getArrayItem(0).isName()
            && space.getArrayItem(0).getName() == "/Indexed") {
            // A palette: its colours are converted, the samples stay indexes.
            QPDFObjectHandle lookup = space.getArrayItem(3);
            const std::string table = lookup.isStream()   ? stream_bytes(lookup, qpdf_dl_generalized)
                                      : lookup.isString() ? lookup.getStringValue()
                                                          : std::string();
            if (table.empty() || !cmykfiles::is_rgb(space.getArrayItem(1)))
                continue;
            QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
            indexed.appendItem(QPDFObjectHandle::newName("/Indexed"));
            indexed.appendItem(QPDFObjectHandle::newName("/DeviceCMYK"));
            // The highest index stays, as the number of colours does not change.
            indexed.appendItem(space.getArrayItem(2));
            // The table is cut to whole colours: 770 bytes become 768, which are 256 colours and
            // make 1024 bytes of CMYK.
            indexed.appendItem(
                QPDFObjectHandle::newString(transforms->samples(table.substr(0, table.size() / 3 * 3), 8)));
            dict.replaceKey("/ColorSpace", indexed);
            continue;
        }
        const int bits = static_cast<int>(number_of(dict.getKey("/BitsPerComponent"), 0));
        const auto width = static_cast<size_t>(number_of(dict.getKey("/Width"), 0));
        const auto height = static_cast<size_t>(number_of(dict.getKey("/Height"), 0));
        // A /Decode array has a pair for each of the three RGB parts and would not fit four. Other
        // sample sizes are not packed in whole bytes.
        if ((bits != 8 && bits != 16) || dict.hasKey("/Decode") || width == 0 || height == 0)
            continue;
        std::string rgb;
        try {
            // This level also undoes lossy codings such as JPEG, which the generalized level does
            // not.
            rgb = stream_bytes(image, qpdf_dl_all);
        } catch (const std::exception &) {
            continue;  // a coding the reader cannot undo
        }
        // Too few samples to fill the image: it is left as it was.
        if (rgb.size() < width * height * 3 * static_cast<size_t>(bits / 8))
            continue;
        // Cuts bytes after the last row, so the new data fits the size exactly: 10 by 10 pixels of
        // 8 bits go from 300 to 400 bytes.
        rgb.resize(width * height * 3 * static_cast<size_t>(bits / 8));
        // Left uncoded here: the writer compresses it losslessly.
        image.replaceStreamData(transforms->samples(rgb, bits), QPDFObjectHandle::newNull(),
                                QPDFObjectHandle::newNull());
        // Set only after the samples were replaced, so an image skipped above keeps a space that
        // matches its data.
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
    }

    // Named spaces last: the streams' filters have read them.
    for (QPDFObjectHandle &dict : resources) {
        QPDFObjectHandle spaces = dict.getKey("/ColorSpace");
        for (const auto &[name, named] : spaces.ditems()) {
            QPDFObjectHandle space = named;
            // An array that starts with /Pattern stays, because the name has to go on selecting
            // patterns, which /DeviceCMYK cannot do.
            if (cmykfiles::is_rgb(space)
                && !(space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()
                     && space.getArrayItem(0).getName() == "/Pattern"))
                spaces.replaceKey(name, QPDFObjectHandle::newName("/DeviceCMYK"));
        }
    }
    cmykfiles::blend_in_cmyk(pdf);
}

/*
 * Turns the command line and the settings file into the options of one headless run, and those
 * options into the ExportRequest the engine works from. The settings are read first and handed to
 * parse, which takes its defaults from them, so that an argument on the line wins over the file.
 * parse binds the options to fields and to a few local texts, lets the syntax fill them, then
 * refuses combinations that exclude each other and converts the texts into numbers and lists.
 * request copies the finished fields into a fresh request; parse calls it too, as its last step,
 * to put the print settings through the engine's own check.
 */
#include "cli/headlessoptions.h"

#include "engine/error.h"
#include "engine/files/filecache.h"
#include "engine/request/outputnames.h"
#include "engine/request/shards.h"
#include "engine/run/requestcheck.h"
#include "engine/settings/tesviraconfigs.h"

#include <QFile>

#include <utility>

namespace {

using Kind = CommandLineOption::Kind;

// The upper bound for the settings file's value and for --threads alike. The help of --threads
// spells out "1 to 16" in words, so a change here has to be made there too.
const int max_threads = 16;

// The help says what every option does and what it is when not given.
const struct {
    // Must name an option CommandLineSyntax::window already declares, because parse writes through
    // the pointer that option() returns for it.
    const char *key;
    // Takes the place of the help the window's syntax came with; read as UTF-8.
    const char *help;
} help_texts[] = {
    {"-o",
     "Folder to write the exported files to, created when missing (default: the current folder). "
     "Files of the same names already there are replaced without asking"},
    {"-p",
     "ID pattern, a Perl-compatible regular expression: every object whose id matches is "
     "exported on its own, e.g. '^icon\\d+$' (required)"},
    {"colorspace", "Colour space of JPG, PDF, EPS and the booklet (default: rgb)"},
    {"dpi", "Resolution of PNG, JPG, WebP and PDF, at least 1 (default: 96)"},
    {"quality", "Compression quality of JPG and WebP, 1 to 100 (default: 90)"},
};

}  // namespace

// The words returned here are also the choices of --render, and request() turns the word back into
// a mode by comparing it with "batch". The three places have to agree: request() takes every other
// word as per-object, so a changed spelling here would switch the mode without an error.
QString HeadlessOptions::render_name(RenderMode mode)
{
    return mode == RenderMode::Batch ? QStringLiteral("batch") : QStringLiteral("per-object");
}

// Kept apart from parse, which gets the settings as an argument and so does not depend on what the
// user's file holds.
TesviraConfigs HeadlessOptions::read_settings()
{
    TesviraConfigs settings;
    // A missing file simply gives the built-in values; its folder is never created here.
    QFile file(TesviraConfigs::settings_path());
    // A file that is there but cannot be opened, for instance for lack of permission, counts as a
    // missing one: the caller gets the built-in values and no error.
    if (file.open(QIODevice::ReadOnly))
        settings.read_settings(file.readAll());
    return settings;
}

// Works in a fixed order: defaults, the declaration of the options, syntax.parse, the checks, and
// last the engine's check of the whole request. The syntax holds pointers into options and into
// the local texts, so these have to stay in place until syntax.parse has run.
HeadlessOptions HeadlessOptions::parse(const QStringList &arguments, const TesviraConfigs &settings)
{
    HeadlessOptions options;
    // An empty folder is refused after parsing, so the default has to be a real path.
    options.window.outputdir = QStringLiteral(".");
    const int configured = settings.get_threads_config();
    // A count in the settings file that is out of range is passed over without a message: 0 or 64
    // gives 4, while 8 is kept. The same 64 given with --threads is refused further down, since
    // there the user asked for it on this very line.
    options.threads = configured >= 1 && configured <= max_threads ? configured : 4;
    options.inkscape_path = settings.get_inkscape_path();
    options.ghostscript_path = settings.get_ghostscript_path();
    // Taken from a default-made request, so that the command's default, and the help text that
    // quotes it, follow the engine's when that changes.
    options.render_mode = render_name(ExportRequest{}.render_mode);

    // The options whose values need converting or checking are first read into these local texts.
    // A text that was not assigned stays null, and the checks after parsing use isNull to tell
    // "not given" from a given value. The name template starts as the default instead, so it can
    // be checked the same way whether given or not.
    QString name_template_text = options.name_template;
    QString scales_text;  // empty: not given
    QString cache_limit_text;
    QString shard_text;
    QString sizes_text;
    QString bleed_text;  // null: not given
    // The options that fill options.window come from the declaration the window's own command line
    // uses. What follows rewords them for a command without a window and appends those that exist
    // for the command alone.
    CommandLineSyntax syntax = CommandLineSyntax::window(options.window);
    syntax.program = QStringLiteral("tesvira");
    syntax.description = QStringLiteral(
        "Tesvira exports every object of an SVG drawing whose id matches PATTERN, each on its own, "
        "without a window. Choose at least one format.");
    syntax.positional_help = QStringLiteral("SVG drawing to export from");
    syntax.positional_required = true;
    syntax.lenient = false;
    for (const auto &text : help_texts)
        syntax.option(text.key)->help = QString::fromUtf8(text.help);
    for (const Format format : formats::all()) {
        // The row is looked up for RGB because the line is not parsed yet and the colour space is
        // still unknown; the option's name and its command help are all that is taken from it.
        const FormatRow &row = formats::row(format, ColourSpace::RGB);
        syntax.option(row.option)->help = QString::fromUtf8(row.command_help);
    }
    // This asks for the option to be given. A pattern that is given but empty is a separate case,
    // refused after parsing.
    syntax.option("-p")->required = true;
    // clang-format off
    syntax.options.push_back({"threads,j", Kind::Number, "N",
                              QStringLiteral("Outside programs run side by side, 1 to 16 (default: Threads of "
                                             "the settings file, else 4)"),
                              &options.threads, {}});
    // Each entry lists the option's names, its kind, the placeholder for its value (null for a
    // flag), its help, the variable it writes to and, for a choice, the words it accepts. The
    // target already holds the settings file's path, which therefore stands when the option is not
    // given.
    syntax.options.push_back({"inkscape", Kind::Text, "PATH",
                              QStringLiteral("Inkscape program (default: the settings file's, else inkscape "
                                             "found on PATH)"),
                              &options.inkscape_path, {}});
    syntax.options.push_back({"ghostscript", Kind::Text, "PATH",
                              QStringLiteral("Ghostscript program (default: the settings file's, else gs "
                                             "found on PATH)"),
                              &options.ghostscript_path, {}});
    // The help is built before parsing, so the mode it quotes is the default and not what the line
    // asks for. The two choices must stay the words render_name gives.
    syntax.options.push_back({"render", Kind::Choice, "MODE",
                              QStringLiteral("How Inkscape is run: batch, one program per worker for many files, or "
                                             "per-object, one program per file (default: %1)")
                                  .arg(options.render_mode),
                              &options.render_mode, {QStringLiteral("batch"), QStringLiteral("per-object")}});
    syntax.options.push_back({"name", Kind::Text, "TEMPLATE",
                              QStringLiteral("How the files of each object are named: {id} its id, {label} its "
                                             "label (its id when it has none), {n} its place in the run, {scale} "
                                             "the size, {size} the pixel size of --size (else the DPI); other text is kept, \"/\" becomes \"_\" (default: {id})"),
                              &name_template_text, {}});
    // Multiples of the DPI: at 96 DPI the list 1,2,0.5 stands for 96, 192 and 48 DPI.
    syntax.options.push_back({"scale", Kind::Text, "LIST",
                              QStringLiteral("Sizes of PNG, JPG and WebP, e.g. 1,2,0.5: each made at DPI x size, "
                                             "named NAME@2x unless the names hold {scale} (default: 1)"),
                              &scales_text, {}});
    // Pixels of the longer side: an object twice as wide as high, given 32, comes out 32 by 16. It
    // excludes --scale, as both decide the size of the same pictures.
    syntax.options.push_back({"size", Kind::Text, "LIST",
                              QStringLiteral("Exact sizes of PNG, JPG and WebP in pixels, e.g. 16,32: the longer "
                                             "side is N, the other follows the object's proportions; named NAME-N "
                                             "unless the names hold {size}. Not with --scale (default: none)"),
                              &sizes_text, {}});
    // Declared by the window's syntax, so just its help is replaced. The value becomes a list of
    // presets in read_presets, after parsing.
    syntax.option("preset")->help =
        QStringLiteral("Platform sets of each object, each in its own folder: android "
                       "(res/drawable-mdpi to -xxxhdpi), ios (NAME.imageset with "
                       "Contents.json), favicon (favicon.ico, touch and web app icons, "
                       "site.webmanifest); several with commas (default: none)");
    syntax.option("optimize")->help =
        QStringLiteral("Smaller files of the same pixels: PNGs recompressed by optipng (which must be "
                       "installed), JPGs coded optimally, plain SVGs without the editor's markup and this "
                       "machine's paths (default: off)");
    syntax.options.push_back({"overview", Kind::Flag, nullptr,
                              QStringLiteral("At the end, write index.html into the output folder: every object "
                                             "with its picture, its files, its failures and warnings, for a "
                                             "browser (default: off)"),
                              &options.overview, {}});
    // --watch brings this about as well, in request(), without setting this field.
    syntax.options.push_back({"changed-only", Kind::Flag, nullptr,
                              QStringLiteral("Make only the files whose object, drawing or settings changed since "
                                             "they were made, as the output folder's manifest (.tesvira-manifest.json) "
                                             "records them, and those missing or changed by hand; the others are "
                                             "left as they are (default: off)"),
                              &options.changed_only, {}});
    syntax.options.push_back({"prune", Kind::Flag, nullptr,
                              QStringLiteral("Delete the files an earlier run made for objects no longer selected "
                                             "(removed from the drawing or no longer matching); without it they "
                                             "are only listed as stale (default: off)"),
                              &options.prune, {}});
    syntax.options.push_back({"manifest", Kind::Text, "FILE",
                              QStringLiteral("Where the manifest of the output folder's files is read and "
                                             "written (default: .tesvira-manifest.json in the output folder)"),
                              &options.manifest_file, {}});
    syntax.options.push_back({"no-manifest", Kind::Flag, nullptr,
                              QStringLiteral("Write no manifest (then no later run can tell which files are up to "
                                             "date) (default: off)"),
                              &options.no_manifest, {}});
    syntax.options.push_back({"watch", Kind::Flag, nullptr,
                              QStringLiteral("Export what changed, then watch the drawing and do so again each "
                                             "time it is saved, until Ctrl-C (default: off)"),
                              &options.watch, {}});
    // Like --missing-fonts and --blank below, this keeps the chosen word as text. request() sets
    // the strict behaviour when the word is "fail" and takes anything else as "warn", so the
    // spelling here and there must match.
    syntax.options.push_back({"missing-images", Kind::Choice, "WHAT",
                              QStringLiteral("What an object that links an image which is not there gets: warn, "
                                             "made with the broken-image mark and a warning, or fail, nothing of "
                                             "it made and the run's status 1 (default: warn)"),
                              &options.missing_images, {QStringLiteral("warn"), QStringLiteral("fail")}});
    syntax.options.push_back({"missing-fonts", Kind::Choice, "WHAT",
                              QStringLiteral("What an object whose text asks for a font this machine lacks gets: "
                                             "warn, made in the font drawn in its place and a warning, or fail, "
                                             "nothing of it made and the run's status 1 (default: warn)"),
                              &options.missing_fonts, {QStringLiteral("warn"), QStringLiteral("fail")}});
    syntax.options.push_back({"blank", Kind::Choice, "WHAT",
                              QStringLiteral("What an object whose picture is blank (fully transparent: hidden, "
                                             "opacity 0, not shown by its switch, an empty group) gets: warn, a "
                                             "warning saying why, or fail, nothing of it made and the run's "
                                             "status 1 (default: warn)"),
                              &options.blank, {QStringLiteral("warn"), QStringLiteral("fail")}});
    syntax.options.push_back({"text-to-path", Kind::Flag, nullptr,
                              QStringLiteral("Write every text of the PDF, EPS, plain SVG files and booklet pages "
                                             "as paths, so that they need no font (default: off)"),
                              &options.text_to_path, {}});
    syntax.options.push_back({"verify", Kind::Flag, nullptr,
                              QStringLiteral("Draw every PDF and EPS with Ghostscript and compare it with the "
                                             "object's picture; a file that shows otherwise fails, naming both. "
                                             "Without it only objects whose vector files Inkscape is known to get "
                                             "wrong (masks, clips and filters under a transformed group) are "
                                             "compared (default: off)"),
                              &options.verify, {}});
    syntax.options.push_back({"list", Kind::Flag, nullptr,
                              QStringLiteral("Print the IDs the pattern selects, one a line, in document order, "
                                             "each followed by a tab and the name of its files when that is not "
                                             "the ID, and by another tab and what is wrong when that name cannot "
                                             "be used, then by a line for each file of its platform sets, a tab "
                                             "and the file; a tab, line break or backslash is written \\t, \\n, "
                                             "\\\\. Exports nothing (default: off)"),
                              &options.list, {}});
    syntax.options.push_back({"json", Kind::Flag, nullptr,
                              QStringLiteral("At the end, print a JSON report on standard output and nothing "
                                             "else there: input, pattern, outputdir, settings, objects, names (id, "
                                             "label, file name and the files of the platform sets of each "
                                             "object), files "
                                             "(relative to the output folder), overview (the page, when "
                                             "written), failed, warnings, seconds, kept (files left as they were), "
                                             "from_cache (files taken from the cache, among files), "
                                             "skipped (objects none of whose files was made), stale, pruned, "
                                             "manifest_warning (when the manifest was not trusted) (default: off)"),
                              &options.json, {}});
    syntax.options.push_back({"depfile", Kind::Text, "FILE",
                              QStringLiteral("At the end, write a depfile for make and ninja: the manifest and every "
                                             "file made as targets, the drawing and the files it links to as "
                                             "prerequisites, names relative to the current folder (default: none)"),
                              &options.depfile, {}});
    syntax.options.push_back({"pdfx", Kind::Flag, nullptr,
                              QStringLiteral("Make every CMYK PDF and the CMYK booklet print-ready (PDF/X-4): colours "
                                             "converted through the output profile, which is embedded, pure greys "
                                             "in black ink alone, vectors kept, trim and bleed boxes set, each file "
                                             "checked after it is written. Needs --colorspace cmyk (default: off)"),
                              &options.pdfx, {}});
    syntax.options.push_back({"output-profile", Kind::Text, "FILE",
                              QStringLiteral("The CMYK ICC profile of the press, for --pdfx (default: "
                                             "Ghostscript's own CMYK profile)"),
                              &options.output_profile, {}});
    // The length is taken off at every side of the object's box: with 3mm, a box 60 mm wide has a
    // trim box 54 mm wide.
    syntax.options.push_back({"bleed", Kind::Text, "LENGTH",
                              QStringLiteral("How far the artwork of each object reaches past its cut, for --pdfx, "
                                             "in mm, cm, pt, in or px, e.g. 3mm: the object's box is the bleed box "
                                             "and the trim box lies that far inside it (default: 0)"),
                              &bleed_text, {}});
    syntax.options.push_back({"crop-marks", Kind::Flag, nullptr,
                              QStringLiteral("With --pdfx, crop marks at the trim's corners, outside the bleed, on "
                                             "a page grown to hold them (default: off)"),
                              &options.crop_marks, {}});
    syntax.options.push_back({"cache", Kind::Text, "DIR",
                              QStringLiteral("A folder of files by their keys, shared by runs here and on other "
                                             "machines: a file whose key is there is taken from it and not "
                                             "rendered, a file made is put there (default: none)"),
                              &options.cache_dir, {}});
    // Read as text because of the unit letter; being binary multiples, 1k is 1024 bytes. It is
    // turned into a number after parsing.
    syntax.options.push_back({"cache-limit", Kind::Text, "SIZE",
                              QStringLiteral("Keep the cache folder under SIZE bytes (k, M, G, T: binary "
                                             "multiples), dropping the least recently used files at the end of "
                                             "the run (default: no limit)"),
                              &cache_limit_text, {}});
    syntax.options.push_back({"shard", Kind::Text, "I/N",
                              QStringLiteral("Make only the I-th of N equal shares of the objects, their files and "
                                             "archives, into the cache (--cache); the booklet and the overview "
                                             "are left to a run without --shard, which takes the rest from the "
                                             "cache (default: every object)"),
                              &shard_text, {}});
    syntax.options.push_back({"quiet,q", Kind::Flag, nullptr, QStringLiteral("Show no progress (default: off)"),
                              &options.quiet, {}});
    // clang-format on
    syntax.epilog = QStringLiteral(
        "Progress and a summary go to standard error. Unlike the window, the command never asks: "
        "files and ZIP archives already in the output folder are replaced, as cp, zip and make would do.\n\n"
        "Exit status: 0 when everything asked for was made; 1 when the run ended and something failed "
        "(the log is kept as tesvira.log in the output folder); 2 for a malformed command line; 3 when "
        "the run could not start (nothing is written then); 130 when interrupted (SIGINT), 143 when "
        "terminated (SIGTERM). A watch ends with 3 when its first round cannot start and otherwise only "
        "when stopped, with 130 or 143; a round where something failed does not end it.");

    // Up to here the fields hold defaults; from here on they hold what the line asked for. Every
    // option has to be declared before this call, and every check of a value has to follow it.
    syntax.parse(arguments);

    // Tested by the text and not by the number, so that a limit given without a cache folder is
    // noticed whatever its size.
    if (!cache_limit_text.isNull()) {
        if (!FileCache::size_from_text(cache_limit_text, &options.cache_limit))
            syntax.refuse(QStringLiteral("the size given with '--cache-limit' is no size: give bytes, or a number "
                                         "with k, M, G or T, not \"%1\"")
                              .arg(cache_limit_text));
        if (options.cache_dir.isEmpty())
            syntax.refuse(QStringLiteral("'--cache-limit' limits the cache folder: give it with '--cache DIR'"));
    }
    if (!shard_text.isNull()) {
        QString problem;
        // Fills the share's number and the count of shares together, and says in problem why a
        // text cannot be used.
        if (!shards::from_text(shard_text, &options.shard, &options.shard_count, &problem))
            syntax.refuse(QStringLiteral("the share given with '--shard' cannot be used: ") + problem);
        // A share's files reach the run that assembles the shares only through the cache.
        if (options.cache_dir.isEmpty())
            syntax.refuse(
                QStringLiteral("'--shard' puts its share into a cache folder for the run that assembles "
                               "the shares: give it with '--cache DIR'"));
        // A watch goes round again at each save, whereas a share is one part of a single run whose
        // rest is assembled elsewhere.
        if (options.watch)
            syntax.refuse(QStringLiteral("'--shard' makes one share once: it cannot be given with '--watch'"));
    }

    // A listing exports nothing; a watch never ends with one report to print.
    if (options.list) {
        // Pairs of "was it given" and the name to show, so that the message can name the option at
        // fault. --json is not among them, as a listing can be printed as JSON, and neither is
        // --overview, which request() drops for a listing.
        const std::pair<bool, const char *> exporting[] = {
            {options.watch, "--watch"}, {options.changed_only, "--changed-only"}, {options.prune, "--prune"}};
        for (const auto &[given, name] : exporting)
            if (given)
                syntax.refuse(
                    QStringLiteral("'--list' exports nothing: it cannot be given with '%1'").arg(QLatin1String(name)));
    }
    // What only a manifest can tell.
    if (options.no_manifest) {
        // --watch is in this table because request() makes every watch a changed-only run, and
        // that compares with what the manifest recorded.
        const std::pair<bool, const char *> needing[] = {{!options.manifest_file.isEmpty(), "--manifest"},
                                                         {options.changed_only, "--changed-only"},
                                                         {options.prune, "--prune"},
                                                         {options.watch, "--watch"}};
        for (const auto &[given, name] : needing)
            if (given)
                syntax.refuse(QStringLiteral("'%1' needs the manifest: it cannot be given with '--no-manifest'")
                                  .arg(QLatin1String(name)));
    }
    // HeadlessCommand::exec hands a watch over to WatchLoop before it gets to the code that prints
    // the report of a single run.
    if (options.watch && options.json)
        syntax.refuse(
            QStringLiteral("'--watch' runs until it is stopped and prints no report at the end: it "
                           "cannot be given with '--json'"));
    // Catches -p '', which satisfies the "required" mark on the option.
    if (options.window.pattern.isEmpty())
        syntax.refuse(QStringLiteral("the pattern given with '-p' is empty"));
    // Has to come before the next check, which counts the presets as something to export.
    options.window.read_presets(syntax);
    // A platform set alone is enough to run, and a listing needs no format at all: request() puts
    // one in for it.
    if (!options.list && !options.window.formats().any_file() && options.window.presets.empty()) {
        QStringList flags;
        // Built from the format table, so a new format shows up in the message by itself. ZIP is
        // left out of the suggestions.
        for (const Format format : formats::all())
            if (format != Format::Zip)
                flags << QStringLiteral("--") + QLatin1String(formats::row(format, ColourSpace::RGB).option);
        syntax.refuse(QStringLiteral("no export format chosen: give at least one of ")
                      + flags.join(QLatin1String(", ")));
    }
    // The default is already within 1 to 16, whatever the settings file says, so a count refused
    // here was given on the line: 17 is answered with "must be 1 to 16, not 17".
    if (options.threads < 1 || options.threads > max_threads)
        syntax.refuse(
            QStringLiteral("the number of threads must be 1 to %1, not %2").arg(max_threads).arg(options.threads));
    if (options.window.dpi < 1)
        syntax.refuse(QStringLiteral("the DPI must be at least 1, not %1").arg(options.window.dpi));
    // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused.
    if (options.window.quality < 1 || options.window.quality > 100)
        syntax.refuse(QStringLiteral("the quality must be 1 to 100, not %1").arg(options.window.quality));
    if (options.window.outputdir.isEmpty())
        syntax.refuse(QStringLiteral("the output folder given with '-o' is empty"));
    // The default template goes through the same check as a given one; an empty answer means the
    // template can be used.
    const QString template_problem = OutputNames::template_problem(name_template_text);
    if (!template_problem.isEmpty())
        syntax.refuse(QStringLiteral("the file names given with '--name' cannot be used: ") + template_problem);
    options.name_template = name_template_text;
    // Has to be asked of the texts: options.scales is filled in below even when --scale was not
    // given, so the lists could not tell which option was used.
    if (!scales_text.isNull() && !sizes_text.isNull())
        syntax.refuse(
            QStringLiteral("'--size' gives the sizes in pixels and '--scale' as multiples: give one of them"));
    QString scale_problem;
    // Runs in every case, with "1" standing for an option not given, so that options.scales holds
    // the plain size then. scale_problem also carries the reasons for --size and --bleed below.
    if (!ExportRequest::scales_from_text(scales_text.isNull() ? QStringLiteral("1") : scales_text, &options.scales,
                                         &scale_problem))
        syntax.refuse(QStringLiteral("the sizes given with '--scale' cannot be used: ") + scale_problem);
    // Without --size the conversion is skipped and options.sizes keeps its initial value.
    if (!sizes_text.isNull() && !ExportRequest::sizes_from_text(sizes_text, &options.sizes, &scale_problem))
        syntax.refuse(QStringLiteral("the sizes given with '--size' cannot be used: ") + scale_problem);
    if (!bleed_text.isNull() && !ExportRequest::length_from_text(bleed_text, &options.bleed, &scale_problem))
        syntax.refuse(QStringLiteral("the bleed given with '--bleed' cannot be used: ") + scale_problem);
    // The bleed is judged by its text, so --bleed 0 without --pdfx is refused as well, though its
    // length equals the default.
    const std::pair<bool, const char *> print_only[] = {{!options.output_profile.isEmpty(), "--output-profile"},
                                                        {!bleed_text.isNull(), "--bleed"},
                                                        {options.crop_marks, "--crop-marks"}};
    for (const auto &[given, name] : print_only)
        if (given && !options.pdfx)
            syntax.refuse(QStringLiteral("'%1' is a setting of print-ready PDFs: give it with '--pdfx'")
                              .arg(QLatin1String(name)));
    // Refused before anything is written, in the run's own words, as the window words them too.
    try {
        // Comes last because request() copies the converted fields, the bleed among them. The
        // request is a local copy that is dropped after the check, so nothing done to it reaches
        // the options returned.
        ExportRequest print = options.request();
        RequestCheck::check_print_settings(print);
    } catch (const BaseTesviraException &error) {
        // What the engine objects to is reported as an error of the command line, instead of
        // leaving parse as an engine exception.
        syntax.refuse(error.text());
    }
    return options;
}

// Builds a new request at each call and leaves the options as they are. An option added to parse
// has no effect on the engine until it is copied here. The changes made for a listing stay in this
// request: HeadlessCommand reads the chosen formats from options.window, so its report shows what
// was asked for and not the format put in below.
ExportRequest HeadlessOptions::request() const
{
    // The window's part comes first, so that the command's own values are laid over it.
    ExportRequest request = window.request();
    request.threads = threads;
    request.inkscape_path = inkscape_path;
    request.ghostscript_path = ghostscript_path;
    // The reverse of render_name; a word other than "batch" means per-object.
    request.render_mode = render_mode == QLatin1String("batch") ? RenderMode::Batch : RenderMode::PerObject;
    request.name_template = name_template;
    request.scales = scales;
    request.sizes = sizes;
    // --overview together with --list is accepted and has no effect, unlike --changed-only and
    // --prune, which parse refuses there.
    request.overview = overview && !list;
    // Every round of a watch after the first would otherwise remake everything for one change.
    request.changed_only = changed_only || watch;
    request.prune = prune;
    request.verify_vectors = verify;
    request.fail_missing_images = missing_images == QLatin1String("fail");
    request.fail_missing_fonts = missing_fonts == QLatin1String("fail");
    request.fail_blank = blank == QLatin1String("fail");
    request.text_to_path = text_to_path;
    // The option is worded as a refusal and the request as a wish, hence the negation.
    request.manifest = !no_manifest;
    request.manifest_file = manifest_file;
    request.depfile = depfile;
    request.pdfx = pdfx;
    request.output_profile = output_profile;
    request.bleed = bleed;
    request.crop_marks = crop_marks;
    request.cache_dir = cache_dir;
    request.cache_limit = cache_limit;
    // The pair belongs together: shards::from_text set both from one "I/N" text, and one without
    // the other names no share.
    request.shard = shard;
    request.shard_count = shard_count;
    // A listing runs nothing and needs no format: a stand-in keeps the request's checks satisfied.
    if (list) {
        request.probe_tools = false;
        // PNG, whose sizes give names of their own, so that every clash of names can show.
        if (!request.any_format())
            request.formats.set(Format::Png);
    }
    return request;
}

#pragma once
// The settings that outlive a run, kept in tesvira.conf in the per-user configuration folder.

#include "engine/request/screensets.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class TesviraConfigs
{
public:
    TesviraConfigs(const QString &output_dir = QString(), int quality = 98, int dpi = 96, int threads_config = 4,
                   std::optional<QString> inkscape_path = std::nullopt,
                   std::optional<QString> ghostscript_path = std::nullopt);

    // CONFIG_DIR: created (with its parents) on first use; main calls it before QApplication exists.
    static QString config_dir();
    // Where the settings file is, without creating its folder: for readers that never write it.
    static QString settings_path();
    static QString config_file();  // CONFIG_DIR joined with CONFIG_NAME ("tesvira.conf")

    QString get_current_version() const;
    QString get_output_dir() const;
    void set_output_dir(const QString &value);
    int get_quality() const;
    void set_quality(int value);  // std::invalid_argument "Quality out of range 1-100"
    int get_dpi() const;
    void set_dpi(int value);  // std::invalid_argument "DPI cannot less than 1"
    int get_threads_config() const;
    void set_threads_config(int value);
    // How the window names each object's files, and the sizes of its raster files ("1,2").
    QString get_name_template() const;
    void set_name_template(const QString &value);  // std::invalid_argument for a template a run refuses
    QString get_sizes() const;
    void set_sizes(const QString &value);  // std::invalid_argument for sizes a run refuses
    // Whether the window's runs write an overview page; off unless chosen.
    bool get_overview() const { return overview; }
    void set_overview(bool value) { overview = value; }
    // Whether the window's runs compare every PDF and EPS with the object's picture; off unless chosen.
    bool get_verify_vectors() const { return verify_vectors; }
    void set_verify_vectors(bool value) { verify_vectors = value; }
    // Whether the window's runs leave the files that are up to date as they are; off unless chosen.
    bool get_changed_only() const { return changed_only; }
    void set_changed_only(bool value) { changed_only = value; }
    // Whether the window, after an export, exports what changed on each save of the drawing; off
    // unless chosen.
    bool get_keep_exporting() const { return keep_exporting; }
    void set_keep_exporting(bool value) { keep_exporting = value; }
    // The platform sets the window's runs make for each object; none unless chosen.
    const std::vector<Preset> &get_presets() const { return presets; }
    void set_presets(const std::vector<Preset> &value) { presets = value; }
    // Whether the window's runs make optimised files; off unless chosen.
    bool get_optimize() const { return optimize; }
    void set_optimize(bool value) { optimize = value; }
    // Whether the window's runs write the output folder's manifest; on unless turned off.
    bool get_write_manifest() const { return write_manifest; }
    void set_write_manifest(bool value) { write_manifest = value; }
    // Print-ready PDFs: on or off, the output profile (empty: Ghostscript's own), the bleed as the
    // user writes it ("3mm"), crop marks. Each kept only once changed.
    bool get_pdfx() const { return pdfx; }
    void set_pdfx(bool value) { pdfx = value; }
    QString get_output_profile() const { return output_profile; }
    void set_output_profile(const QString &value) { output_profile = value; }
    QString get_bleed() const { return bleed; }
    void set_bleed(const QString &value);  // std::invalid_argument for a length a run refuses
    bool get_crop_marks() const { return crop_marks; }
    void set_crop_marks(bool value) { crop_marks = value; }
    // The shared cache folder runs take files from and put theirs into; empty: none. Written only
    // when set.
    QString get_cache_folder() const { return cache_folder; }
    void set_cache_folder(const QString &value) { cache_folder = value.trimmed(); }
    // Whether an object whose text asks for a font this machine lacks fails the window's runs; off
    // (a warning) unless chosen.
    bool get_fail_missing_fonts() const { return fail_missing_fonts; }
    void set_fail_missing_fonts(bool value) { fail_missing_fonts = value; }
    // Whether the window's runs write every text of their vector files as paths; off unless chosen.
    bool get_text_to_path() const { return text_to_path; }
    void set_text_to_path(bool value) { text_to_path = value; }
    QString get_inkscape_path() const;
    void set_inkscape_path(const QString &location);
    QString get_ghostscript_path() const;
    void set_ghostscript_path(const QString &location);

    static std::optional<QString> detect_inkscape();
    static std::optional<QString> detect_ghostscript();

    // The settings file's text as write_to_file() writes it.
    QByteArray settings_text() const;
    // Takes the values of a settings file's text as load_from_file() does, touching no file.
    TesviraConfigs &read_settings(const QByteArray &text);

    // Replaces the file whole; TesviraFileError when it cannot be written.
    void write_to_file() const;
    // Never fails: an unreadable or unwritable file, or a value the file lacks or gives in a form the
    // setters refuse, leaves the store's own value; so do a value holding a carriage return, which a
    // save could not give back, and an empty output folder, which is how a save writes "not set".
    // Rewrites the file when it is absent or comes from an older version.
    TesviraConfigs &load_from_file();

private:
    QString output_dir;
    int quality;
    int dpi;
    int threads_config;
    QString name_template = QStringLiteral("{id}");
    QString sizes = QStringLiteral("1");
    bool overview = false;
    bool verify_vectors = false;
    bool changed_only = false;
    bool keep_exporting = false;
    bool write_manifest = true;
    std::vector<Preset> presets;
    bool optimize = false;
    bool pdfx = false;
    QString output_profile;
    QString bleed = QStringLiteral("0mm");
    bool crop_marks = false;
    QString cache_folder;
    bool fail_missing_fonts = false;
    bool text_to_path = false;
    std::optional<QString> inkscape_path;
    std::optional<QString> ghostscript_path;
    QString version;
};

#pragma once
// The settings that outlive a run, kept in tesvira.conf in the per-user configuration folder.

#include <QString>

#include <optional>

class TesviraConfigs
{
public:
    TesviraConfigs(const QString &output_dir = QString(), int quality = 98, int dpi = 96,
                   int threads_config = 4, std::optional<QString> inkscape_path = std::nullopt,
                   std::optional<QString> ghostscript_path = std::nullopt);

    // CONFIG_DIR: created (with its parents) on first use; main calls it before QApplication exists.
    static QString config_dir();
    static QString config_file();  // CONFIG_DIR joined with CONFIG_NAME ("tesvira.conf")

    QString get_current_version() const;
    QString get_output_dir() const;
    void set_output_dir(const QString &value);
    int get_quality() const;
    void set_quality(int value);          // std::invalid_argument "Quality out of range 1-100"
    int get_dpi() const;
    void set_dpi(int value);              // std::invalid_argument "DPI cannot less than 1"
    int get_threads_config() const;
    void set_threads_config(int value);
    QString get_inkscape_path() const;
    void set_inkscape_path(const QString &location);
    QString get_ghostscript_path() const;
    void set_ghostscript_path(const QString &location);

    static std::optional<QString> detect_inkscape();
    static std::optional<QString> detect_ghostscript();

    void write_to_file() const;
    TesviraConfigs &load_from_file();

    // (The implementation adds its private fields below.)
};

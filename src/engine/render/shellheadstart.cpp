/*
 * Loads an Inkscape shell on a thread of its own for at most one taker: whichever of take() and
 * discard() sets handed first joins the thread before it touches the shell.
 */
#include "engine/render/shellheadstart.h"

#include "engine/render/inkscapeshell.h"
#include "engine/render/toolcommands.h"

ShellHeadStart::ShellHeadStart(const QString &inkscape, ExportLog &log, int limit_ms, bool standby)
    : shell(std::make_unique<InkscapeShell>(toolcommands::inkscape_shell(inkscape, QString()), log, &own, limit_ms)),
      standby(standby)
{
    starting = std::thread([this] {
        try {
            shell->start();
        } catch (...) {
            // An exception leaving the thread would end the whole process; take() rethrows it
            // instead.
            failure = std::current_exception();
        }
    });
}

ShellHeadStart::~ShellHeadStart() { discard(); }

std::unique_ptr<InkscapeShell> ShellHeadStart::take(ChildProcesses *children)
{
    if (handed.exchange(true))
        return nullptr;
    starting.join();
    if (failure)
        std::rethrow_exception(failure);
    shell->move_to(children);
    return std::move(shell);
}

void ShellHeadStart::discard()
{
    if (handed.exchange(true))
        return;
    // Still loading, the program prompts no sooner for being waited for: it is ended now.
    stop();
    // The thread still uses the shell until joined, so the reset must come after.
    starting.join();
    shell.reset();
}

#pragma once

namespace Quillnote::Html::Mac::Installer {

// The installer's entry point: puts the child-signal state in order, reads the mode, starts
// error reporting with the run's tags, runs the mode, and at the end closes error reporting
// and leaves the relaunch script behind when there is something to open. What it learns of
// the run goes to Program.
class EntryPoint {
public:
    EntryPoint() = delete;

    // Runs one mode on the main thread; 0, or 1 after a failed apply.
    static int Main();

private:
    static void RunApply(int& exitStatus);
    static void RunUpdate();
    static void RunInstall();
};

}  // namespace Quillnote::Html::Mac::Installer

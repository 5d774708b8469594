#pragma once

#include <QString>

#include <optional>

namespace quorbel {

// Starts a fresh instance of this application and ends the running one, so that a changed
// permission takes effect in a new process.
class ApplicationRelauncher {
public:
    virtual ~ApplicationRelauncher() = default;
    // Starts a new instance next to this one (`activates`: whether it should come to the front).
    // Returns the system's description of the failure when it could not be started.
    virtual std::optional<QString> launchNewInstance(bool activates) = 0;
    // Asks the running instance to quit once the work already queued on the loop is done.
    virtual void terminate() = 0;
};

// Starts this program's own executable again, without arguments and without a shell, in the
// current working directory and environment, detached from this process; terminating quits the
// Qt application. A window manager decides itself whether a new window comes to the front, so
// `activates` changes nothing here.
class ProcessRelauncher final : public ApplicationRelauncher {
public:
    // `program`: the executable to start; empty means this process's own executable.
    explicit ProcessRelauncher(QString program = {});

    std::optional<QString> launchNewInstance(bool activates) override;
    void terminate() override;

    const QString& program() const { return program_; }

private:
    QString program_;
};

// A relauncher for tests and the scripted modes: counts launches and terminations, and fails a
// launch with the description it is given.
class FakeApplicationRelauncher final : public ApplicationRelauncher {
public:
    std::optional<QString> launchNewInstance(bool activates) override {
        ++launches_;
        lastActivates_ = activates;
        return failure_;
    }
    void terminate() override { ++terminations_; }

    void setFailure(std::optional<QString> failure) { failure_ = std::move(failure); }
    int launches() const { return launches_; }
    int terminations() const { return terminations_; }
    std::optional<bool> lastActivates() const { return lastActivates_; }

private:
    std::optional<QString> failure_;
    int launches_ = 0;
    int terminations_ = 0;
    std::optional<bool> lastActivates_;
};

}  // namespace quorbel

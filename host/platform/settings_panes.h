#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace quorbel {

// Opens a pane of the system's settings, named by its target address (scheme, pane identifier
// and an optional anchor).
class SettingsPanes {
public:
    virtual ~SettingsPanes() = default;
    // Returns whether the pane was opened.
    virtual bool open(const QUrl& target) = 0;
};

// Linux has no settings panes for these privacy and input settings: every request is recorded
// (kept, and logged) and nothing is opened, so the caller answers that the pane is unavailable.
class UnavailableSettingsPanes final : public SettingsPanes {
public:
    bool open(const QUrl& target) override;
    // Every target asked for, oldest first.
    const QStringList& requests() const { return requests_; }

private:
    QStringList requests_;
};

// Settings panes for tests and the scripted modes: records every target and opens it when told.
class FakeSettingsPanes final : public SettingsPanes {
public:
    explicit FakeSettingsPanes(bool opens = true) : opens_(opens) {}
    bool open(const QUrl& target) override {
        requests_.append(target.toString());
        return opens_;
    }
    void setOpens(bool opens) { opens_ = opens; }
    const QStringList& requests() const { return requests_; }

private:
    bool opens_;
    QStringList requests_;
};

}  // namespace quorbel

#include "host/bridges/rolling_event_file.h"

#include "foundation/files/file_operations.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace quorbel {

namespace {

// Which file stands at a path: another one after anything but our own replacement.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The events kept in the file, or none when it cannot be read or is not of this form.
nlohmann::json storedEvents(const QString& path) {
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileBytes(path);
    } catch (...) {
        return nlohmann::json::array();
    }
    if (!bytes) {
        return nlohmann::json::array();
    }
    const nlohmann::json stored =
        nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (!stored.is_object()) {
        return nlohmann::json::array();
    }
    const auto events = stored.find("events");
    if (events == stored.end() || !events->is_array() ||
        !std::all_of(events->begin(), events->end(), [](const nlohmann::json& item) { return item.is_object(); })) {
        return nlohmann::json::array();
    }
    return *events;
}

}  // namespace

// What the loop adds, and what the diagnostic thread keeps (only that thread touches the rest).
struct RollingEventFile::Events {
    QString path;
    std::string schema;
    std::size_t capacity = 0;
    std::mutex lock;
    std::vector<nlohmann::json> added;
    nlohmann::json kept = nlohmann::json::array();
    bool read = false;
    // The file as the last replacement left it (none before the first).
    std::optional<FileIdentity> written;
};

RollingEventFile::RollingEventFile(QString path, QString schema, int capacity)
    : events_(std::make_shared<Events>()), write_([events = events_]() {
          std::vector<nlohmann::json> added;
          {
              std::lock_guard guard(events->lock);
              added.swap(events->added);
          }
          if (added.empty()) {
              return;
          }
          try {
              // Read once; again only when something else has replaced, changed or removed the file
              // since (it then holds what is to be kept, or starts again).
              if (!events->read || (events->written && identityOf(events->path) != events->written)) {
                  events->kept = storedEvents(events->path);
                  events->read = true;
              }
              for (nlohmann::json& event : added) {
                  events->kept.push_back(std::move(event));
              }
              if (events->kept.size() > events->capacity) {
                  events->kept.erase(events->kept.begin(),
                                     events->kept.end() - static_cast<std::ptrdiff_t>(events->capacity));
              }
              // nlohmann::json keeps object keys sorted.
              const nlohmann::json document{{"events", events->kept}, {"schema", events->schema}};
              const QByteArray bytes = QByteArray::fromStdString(
                  document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
              try {
                  createDirectories(QFileInfo(events->path).absolutePath());
              } catch (...) {
                  // The replacement says whether the folder is usable.
              }
              replaceDiagnosticFile(events->path, bytes);
              events->written = identityOf(events->path);
          } catch (...) {
              // A diagnostic never disturbs what it observes.
          }
      }) {
    events_->path = std::move(path);
    events_->schema = schema.toStdString();
    events_->capacity = static_cast<std::size_t>(std::max(capacity, 0));
}

const QString& RollingEventFile::path() const {
    return events_->path;
}

void RollingEventFile::add(nlohmann::json event) {
    {
        std::lock_guard guard(events_->lock);
        events_->added.push_back(std::move(event));
    }
    write_.request();
}

}  // namespace quorbel

#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/service_store.h"

namespace KagiroRacing::Service {

// The service's store in an embedded SQLite database, one row a record, in WAL mode: reads run
// on connections of their own and never wait for a change. Changes go to one writer thread, which
// commits all the changes waiting at that moment in one transaction (each in a savepoint of its
// own), so a change waits for at most one commit before its own, never for one other change after
// another. A durable store syncs every commit to disk before Change returns.
class SqliteStore final : public ServiceStore {
public:
    // The first bytes of every SQLite database file.
    static bool IsDatabase(const std::filesystem::path& path);

    // Opens the database at `path`, making it when missing; empty `path`: a temporary database,
    // removed with the store. Nullptr with `error` when it cannot be opened.
    static std::unique_ptr<SqliteStore> Open(const std::filesystem::path& path, std::string& error);

    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    void Read(const std::function<void(StoreReads&)>& read) override;
    bool Change(const std::function<void(StoreChange&)>& change, std::string& error) override;

    struct Connection;

private:
    struct Job;

    SqliteStore(std::filesystem::path path, std::filesystem::path temporaryFolder, bool durable);
    std::unique_ptr<Connection> Connect(bool writer, std::string& error);
    void Write();
    void CommitBatch(std::vector<Job*>& batch);

    std::filesystem::path path;
    std::filesystem::path temporaryFolder;  // the temporary database's, else empty
    bool durable = true;

    std::mutex readersMutex;
    std::vector<std::unique_ptr<Connection>> readers;  // idle reading connections

    std::unique_ptr<Connection> writer;
    std::mutex jobsMutex;
    std::condition_variable jobsWaiting;
    std::deque<Job*> jobs;
    bool stopping = false;
    std::thread writerThread;

    // Copies the log into the database beside the writer, so no commit waits for that.
    void Checkpoint();
    std::unique_ptr<Connection> checkpointer;
    bool checkpointFailing = false;
    std::condition_variable checkpointWaiting;
    std::thread checkpointThread;
};

}  // namespace KagiroRacing::Service

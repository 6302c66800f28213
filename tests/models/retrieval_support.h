// Helpers for the tests of the Zid judge, the planner and the retrieval:
// running a coroutine to its end from a plain test body, reading its error,
// and a saved model key for the requests to carry.
#pragma once

#include "models/JSONError.h"
#include "models/KeyStore.h"
#include "models/ModelError.h"
#include "models/TransportError.h"
#include "support/UserFolders.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace kestrin::test {

inline const QString retrievalTestKey = QStringLiteral("sk-or-v1-retrieval-test-key");

// The test body's outcome of a task: its value, or the error it threw.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task)
{
    Outcome<T> out;
    try {
        out.value = co_await task;
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// QCoro::waitFor never returns when the task throws, so the error is caught
// inside a task of our own first.
template <typename T> Outcome<T> finish(QCoro::Task<T> task) { return QCoro::waitFor(settle(std::move(task))); }

// "model: <message>", "transport: <code>", "json: ...", or "" without an error.
inline QString describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ModelError& e) {
        return QStringLiteral("model: ") + e.message();
    } catch (const TransportError& e) {
        return QStringLiteral("transport: %1").arg(int(e.code()));
    } catch (const JSONError& e) {
        return QStringLiteral("json: ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}

// Saves a model key in the isolated data folder for the test, removes it after.
class WithModelKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateUserFolders();
        KeyStore::save(retrievalTestKey);
    }
    void TearDown() override { KeyStore::save(QString()); }
};

} // namespace kestrin::test

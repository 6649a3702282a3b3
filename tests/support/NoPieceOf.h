#pragma once
// What a message may never show of a password: no piece of four or more
// characters of it, nor all of a shorter one (the connection's own rule).
#include <QString>

#include <gtest/gtest.h>

namespace kxtest {

inline void expectNoPieceOf(const QString& text, const QString& secret)
{
    if (secret.size() < 4) {
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        return;
    }
    for (qsizetype i = 0; i + 4 <= secret.size(); ++i)
        EXPECT_FALSE(text.contains(secret.mid(i, 4)))
            << "\"" << secret.mid(i, 4).toStdString() << "\" in " << text.toStdString();
}

} // namespace kxtest

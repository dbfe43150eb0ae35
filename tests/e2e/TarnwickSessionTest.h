#pragma once

#include "tests/e2e/TarnwickSession.h"

#include <gtest/gtest.h>
#include <iostream>

// A test around one isolated session: skipped where no test display or session bus is available,
// and the application's log printed when the test failed.
class TarnwickSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = TarnwickSession::skipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    void TearDown() override
    {
        if (HasFailure() && m_session.tarnwick())
            std::cerr << "---- tarnwick log ----\n" << m_session.tarnwick()->output().toStdString() << std::endl;
    }

    TarnwickSession m_session;
};

#include "platform/AlertPresenter.h"

#include <atomic>

namespace {
std::atomic<AlertPresenter *> g_presenter { nullptr };
}

AlertPresenter::~AlertPresenter()
{
    // The installed presenter never outlives itself: instance() answers null from now on.
    AlertPresenter *self = this;
    g_presenter.compare_exchange_strong(self, nullptr);
}

AlertPresenter *AlertPresenter::instance()
{
    return g_presenter.load();
}

void AlertPresenter::setInstance(AlertPresenter *presenter)
{
    g_presenter.store(presenter);
}

#include "AlertPresenter.h"

#include <atomic>

namespace {
std::atomic<AlertPresenter *> g_presenter { nullptr };
}

AlertPresenter::~AlertPresenter() = default;

AlertPresenter *AlertPresenter::instance()
{
    return g_presenter.load();
}

void AlertPresenter::setInstance(AlertPresenter *presenter)
{
    g_presenter.store(presenter);
}

/*
 * Arms a one-shot timer event, calls the firmware's SetMode and takes the timer down again. If the
 * timer expires first, Expired calls onHang while SetMode is still spinning. Both sides share
 * Bound, which lives on BoundedSetMode's stack, so the event must be closed before the function
 * returns.
 */
#include "bounded_set_mode.h"

namespace {

struct Bound {
    HangHandler onHang;
    void* context;
    volatile bool inSetMode;
};

void EFIAPI Expired(EFI_EVENT, VOID* context) {
    Bound* bound = static_cast<Bound*>(context);
    if (bound->inSetMode) bound->onHang(bound->context);
}

}  // namespace

EFI_STATUS BoundedSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t mode, HangHandler onHang, void* context) {
    Bound bound = {onHang, context, false};
    EFI_EVENT timer = nullptr;
    const uint64_t k100ns = 10000000ull;  // SetTimer's unit a second
    bool armed = Boot()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Expired, &bound, &timer) ==
                 EFI_SUCCESS;
    if (armed) armed = Boot()->SetTimer(timer, TimerRelative, kSetModeSeconds * k100ns) == EFI_SUCCESS;
    bound.inSetMode = armed;
    EFI_STATUS status = gop->SetMode(gop, mode);
    // Cleared before the cancel, so an expiry between the two does nothing.
    bound.inSetMode = false;
    if (timer) {
        Boot()->SetTimer(timer, TimerCancel, 0);
        Boot()->CloseEvent(timer);
    }
    return status;
}

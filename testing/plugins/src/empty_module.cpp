// A module of a double's file name that exports no factory: what a library of another build or a
// broken installation looks like to the kernel.
namespace {
[[maybe_unused]] int g_nothing = 0;
}  // namespace

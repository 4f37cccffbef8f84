// The cdk_resources library carries the compiled-in pictures (named images
// and counter digits); the lookups by name live in platform/ui's registry.
namespace cdk {
// Present so the library has a translation unit of its own.
int resourcesRevision() { return 1; }
}  // namespace cdk

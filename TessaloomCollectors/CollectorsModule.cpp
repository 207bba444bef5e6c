// Anchors the library while the collectors are being filled in; a static
// library without a single source does not link.
namespace tessaloom::collectors_detail {
int moduleAnchor() { return 0; }
}

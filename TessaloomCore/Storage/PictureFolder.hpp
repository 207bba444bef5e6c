#pragma once

namespace tessaloom {

// The folder a stored picture lies in, closing "/" included: the text up to
// its last "/", which `rtrim` gives when every other byte is in its set.
// `rtrim` reads its set as UTF-8 characters, so each byte stands there as a
// character of its own, whatever bytes the path holds: a lead byte is
// followed by one that cannot continue it (a path in Latin-1 has its folder
// like any other). The bytes of picture names come first, for speed. A NUL
// ends the set, and a path with one in its name gets no closing "/".
// The pictures' tables are indexed on this expression; a query repeats it
// word for word, or SQLite does not use the index.
inline constexpr const char* kPictureFolderSQL =
    "rtrim(screenshot_path, x'67706A2E303132333435363738395FC001C102C203C304C405C506C607C708C809C90ACA0BCB0CCC0DCD0ECE"
    "0FCF10D011D112D213D314D415D516D617D718D819D91ADA1BDB1CDC1DDD1EDE1FDF20E021E122E223E324E425E526E627E728E829E92AEA2B"
    "EB2CEC2DED3AEE3BEF3CF03DF13EF23FF340F441F542F643F744F845F946FA47FB48FC49FD4AFE4BFF4C4D4E4F505152535455565758595A5B"
    "5C5D5E6061626364656668696B6C6D6E6F7172737475767778797A7B7C7D7E7F808182838485868788898A8B8C8D8E8F909192939495969798"
    "999A9B9C9D9E9FA0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF')";

}  // namespace tessaloom

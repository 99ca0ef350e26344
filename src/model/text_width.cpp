/*
 * Adds up per-character advances for a string, from a table for printable ASCII and one flat value
 * for other letters, then scales the sum from 1/2048 em to the font size.
 */
#include "model/text_width.h"

#include "base/strings.h"

namespace orvane::model {
namespace {

// Advances of the printable ASCII characters (space to '~') in 1/2048 em.
constexpr unsigned short kRegular[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,
    690,  1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716,
    1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141,
    1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,
    690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,
    1186, 569,  1995, 1298, 1253, 1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212,
    1075, 1303, 690,  1303, 1716};
constexpr unsigned short kBold[95] = {
    713,  899,  1067, 1716, 1425, 2052, 1786, 616,  936,  936,  1024, 1716, 780,  850,  780,
    745,  1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 820,  820,  1716, 1716,
    1716, 1217, 2048, 1585, 1569, 1499, 1710, 1399, 1399, 1683, 1710, 760,  760,  1589, 1339,
    2043, 1710, 1741, 1503, 1741, 1579, 1466, 1407, 1669, 1585, 2257, 1577, 1524, 1483, 936,
    745,  936,  1716, 1024, 1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,
    1362, 702,  2134, 1458, 1407, 1466, 1466, 1010, 1219, 979,  1458, 1335, 1886, 1337, 1335,
    1198, 1425, 690,  1425, 1716};
// Letters outside ASCII: about a wide lower-case letter.
constexpr unsigned short kOtherRegular = 1300;
constexpr unsigned short kOtherBold = 1466;
constexpr double kSlack = 1.05;

}  // namespace

double TextWidth(std::string_view text, double size, bool bold) {
  double units = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Moves pos past the character it decodes, which is what ends the loop. Control characters
    // below 32 match no branch and add no width.
    const char32_t r = strings::DecodeRune(text, pos);
    if (r >= 32 && r < 127) {
      // The tables start at the space, hence the 32. A regular 'A' is 65, so index 33 gives 1401
      // units; at size 12 that is 1401 / 2048 * 12 * 1.05, about 8.62 points.
      units += bold ? kBold[r - 32] : kRegular[r - 32];
    } else if (r >= 0x300 && r < 0x370) {
      // Combining marks take no room of their own.
    } else if (r >= 127) {
      // Reached only after the combining marks were sorted out above; testing this first would
      // give each accent the width of a letter.
      units += bold ? kOtherBold : kOtherRegular;
    }
  }
  return units / 2048.0 * size * kSlack;
}

}  // namespace orvane::model

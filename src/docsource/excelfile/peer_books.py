# Writes the Excel reader's peer workbooks with openpyxl (and an encrypted copy with
# msoffcrypto-tool) into the folder given.
import datetime
import sys

from msoffcrypto.format.ooxml import OOXMLFile
import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out = sys.argv[1]


def four_sheets(path):
    # Four sheets of 40,000 rows x 8 numbers: about 59 MB of sheet XML in all, under the
    # 64 MiB package limit that one read of them may use, over what two reads use together.
    wb = openpyxl.Workbook(write_only=True)
    for s in range(4):
        ws = wb.create_sheet(f"S{s + 1}")
        ws.append([f"c{c}" for c in range(8)])
        for r in range(40000):
            ws.append([(r * 8 + c) * 1.0000001 + 0.123456789 for c in range(8)])
    wb.save(path)


if len(sys.argv) > 2 and sys.argv[2] == "four-sheets":
    four_sheets(f"{out}/four-sheets.xlsx")
    sys.exit(0)


def data_sheet(ws):
    ws["A1"] = "Sales 2024"
    ws.merge_cells("A1:D1")
    ws.append(["id", "region", "amount", "day"])
    ws.append([1, "north", 2.5, datetime.date(2024, 1, 1)])
    ws.append([2, "south", 3, datetime.date(2024, 1, 2)])
    ws["D3"].number_format = "yyyy-mm-dd"
    ws["D4"].number_format = "yyyy-mm-dd"


wb = openpyxl.Workbook()
data_sheet(wb.active)
wb.active.title = "Data"
hidden = wb.create_sheet("Hidden")
hidden["A1"] = "secret"
hidden.sheet_state = "hidden"
wb.create_sheet("Empty")
wb.save(f"{out}/book.xlsx")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["A1"] = "Sales 2024"
ws.merge_cells("A1:D2")
ws.append(["id", "region", "amount", "day"])
wb.save(f"{out}/ambiguous.xlsx")

wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws.title = "Data"
ws.append(["day"])
ws.append([datetime.date(1904, 1, 1)])
ws["A2"].number_format = "yyyy-mm-dd"
wb.save(f"{out}/mac.xlsx")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["a", "b", "c"])
ws.append([1, 2, 3])
ws.append([1, 2, "=B3*2"])
wb.save(f"{out}/formula.xlsx")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["a", "b", "c"])
ws.append([1, 2, 3])
ws.append([1, 2, 3])
ws.append([1, 2, "#DIV/0!"])
wb.save(f"{out}/error.xlsx")

with open(f"{out}/book.xlsx", "rb") as src, open(f"{out}/encrypted.xlsx", "wb") as dst:
    OOXMLFile(src).encrypt("secret", dst)

# Re-saved by LibreOffice in the tests: it computes the formula and writes its own styles.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["a", "b", "c", "day"])
ws.append([1, 2, 3, datetime.date(2024, 1, 1)])
ws.append([1, 2, "=B3*2", datetime.date(2024, 1, 2)])
ws["D2"].number_format = "yyyy-mm-dd"
ws["D3"].number_format = "yyyy-mm-dd"
wb.save(f"{out}/resave.xlsx")

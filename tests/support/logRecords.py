"""The shared client log's records as the Python test drivers read them from a Wine
prefix: whole records, each a "%05d,%02d " header (line length with CR LF, field count)
and the line."""
import re
from pathlib import Path
from typing import List, Tuple

LOG_NAME = "VorlaClient.log"
# Header, then the line: date and time, level, user, executable, module, process, thread,
# source position, " - ", tag and component, message.
RECORD = re.compile(r"(\d{5}),(\d{2}) (\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}) (\d) (\S+) (\S+) (\S+) "
                    r"p(\d{4,}) t([0-9A-F]+) +(\S+:\d+) - (.*)$")


def client_logs(prefix: Path) -> List[Path]:
    """Every shared client log under the prefix's drive C."""
    return sorted((prefix / "drive_c").rglob(LOG_NAME))


def read_records(log: Path) -> Tuple[List[str], list, List[str]]:
    """The records of the file, their matches, and what is wrong with them: a cut last
    record, a record that is not whole, a header whose length is not the line's."""
    records = log.read_bytes().decode("latin-1").split("\r\n")
    problems = []
    if records[-1] != "":
        problems.append(f"the log ends in a cut record: {records[-1]!r}")
    records = records[:-1]
    parsed = []
    for record in records:
        m = RECORD.match(record)
        if not m:
            problems.append(f"not a whole record: {record!r}")
            continue
        # The header counts the line with its CR LF.
        if int(m.group(1)) != len(record) - 9 + 2:
            problems.append(f"record length {m.group(1)} for {record!r}")
        parsed.append(m)
    return records, parsed, problems

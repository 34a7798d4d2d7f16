#!/bin/sh
# The shipped on-message examples, with the commands they call replaced by
# recorders on PATH: what they were given, and that no text of a visitor's
# is run or adds a mail header.
# usage: contrib_test.sh CONTRIB_DIR
set -u
contrib=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/bin"
for cmd in sendmail notify-send curl; do
  cat > "$work/bin/$cmd" <<REC
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done > "$work/$cmd.args"
if [ "$cmd" != notify-send ]; then cat > "$work/$cmd.stdin"; fi
REC
  chmod 755 "$work/bin/$cmd"
done

# A visitor who tries it on: a line break with a header after it, and shell
# that must never run.
export PATH="$work/bin:$PATH"
export NIXO_EVENT=message NIXO_COMPANY='Acme $(touch '"$work"'/pwned)' NIXO_PHONE='`touch '"$work"'/pwned`'
export NIXO_FROM="Eve
Bcc: victim@example.org" NIXO_MESSAGE="Call me
-- at once" NIXO_URGENT=Yes NIXO_TIME=2026-12-20T10:00:00+01:00 NIXO_OWNER=Owner
export NIXO_DESK="$work" NIXO_NEW=2 NIXO_MAIL_TO=owner@example.org NIXO_PUSH_URL=https://push.example/topic

"$contrib/on-message-mail" || fail "mail: exit status $?"
headers=$(sed '/^$/q' "$work/sendmail.stdin")
echo "$headers" | grep -q '^Bcc:' && fail "mail: a text added a header"
echo "$headers" | grep -qx 'To: owner@example.org' || fail "mail: To: $headers"
echo "$headers" | grep -qxF 'Subject: NIXO: message from Eve Bcc: victim@example.org (Acme $(touch '"$work"'/pwned))' ||
  fail "mail: Subject: $headers"
grep -qx 'Call me' "$work/sendmail.stdin" || fail "mail: the message is not in the body"
grep -qx -- '-t' "$work/sendmail.args" || fail "mail: sendmail without -t"

"$contrib/on-message-notify" || fail "notify: exit status $?"
printf '%s\n' --urgency=critical -- "Message from $NIXO_FROM (urgent: Yes)" "Call me" "-- at once" |
  cmp -s - "$work/notify-send.args" || fail "notify: $(cat "$work/notify-send.args")"

"$contrib/on-message-push" || fail "push: exit status $?"
grep -qxF 'Title: Message from Eve Bcc: victim@example.org' "$work/curl.args" || fail "push: title"
grep -qx 'Priority: high' "$work/curl.args" || fail "push: priority"
[ "$(tail -n 1 "$work/curl.args")" = https://push.example/topic ] || fail "push: address"
printf '%s' "$NIXO_MESSAGE" | cmp -s - "$work/curl.stdin" || fail "push: body $(cat "$work/curl.stdin")"

# Only a blank, "0", "N" or "No" (any case) is not urgent.
for answer in "" "  " 0 n N no No NO " no "; do
  NIXO_URGENT=$answer "$contrib/on-message-push" || fail "push: exit status $?"
  grep -qx 'Priority: default' "$work/curl.args" || fail "push: \"$answer\" taken as urgent"
  NIXO_URGENT=$answer "$contrib/on-message-notify" || fail "notify: exit status $?"
  grep -q -- '--urgency' "$work/notify-send.args" && fail "notify: \"$answer\" taken as urgent"
done
for answer in Yes y 1 Urgent "Not sure" nope; do
  NIXO_URGENT=$answer "$contrib/on-message-push" || fail "push: exit status $?"
  grep -qx 'Priority: high' "$work/curl.args" || fail "push: \"$answer\" not taken as urgent"
  NIXO_URGENT=$answer "$contrib/on-message-notify" || fail "notify: exit status $?"
  grep -qx -- '--urgency=critical' "$work/notify-send.args" ||
    fail "notify: \"$answer\" not taken as urgent"
done

# A notification's body is markup: what a visitor types shows as typed.
NIXO_MESSAGE='<b>bold</b> <a href="http://x.example">x</a> <img src="file:///etc/passwd"> & co' \
  "$contrib/on-message-notify" || fail "notify: exit status $?"
[ "$(tail -n 1 "$work/notify-send.args")" = \
  '&lt;b&gt;bold&lt;/b&gt; &lt;a href="http://x.example"&gt;x&lt;/a&gt; &lt;img src="file:///etc/passwd"&gt; &amp; co' ] ||
  fail "notify: markup: $(tail -n 1 "$work/notify-send.args")"

# The Subject of a mail header, its encoded words decoded (RFC 2047, Q).
subject_decoded() {
  awk '/^Subject: / { s = substr($0, 10); on = 1; next }
       on && /^ / { s = s substr($0, 2); next }
       { on = 0 }
       END { print s }' "$1" |
    sed -e 's/?==?UTF-8?Q?//g' -e 's/^=?UTF-8?Q?//' -e 's/?=$//' |
    awk '{ for (i = 1; i <= length($0); i++) {
             c = substr($0, i, 1)
             if (c == "_") c = " "
             else if (c == "=") {
               hi = index("0123456789ABCDEF", substr($0, i + 1, 1)) - 1
               lo = index("0123456789ABCDEF", substr($0, i + 2, 1)) - 1
               c = sprintf("\\0%o", hi * 16 + lo)
               i += 2
             }
             printf "%s", c
           } }' | { read -r q; printf '%b' "$q"; }
}
for from in "Zoë Dupré" "Zoë $(printf 'é%.0s' $(seq 40)) with a name that takes more than one line"; do
  NIXO_FROM=$from NIXO_COMPANY="Café Ltd" "$contrib/on-message-mail" || fail "mail: exit status $?"
  headers=$(sed '/^$/q' "$work/sendmail.stdin")
  printf '%s\n' "$headers" | LC_ALL=C grep -q '[^ -~]' && fail "mail: 8-bit header: $headers"
  printf '%s\n' "$headers" | awk 'length($0) > 76 { bad = 1 } END { exit !bad }' &&
    fail "mail: a header line over 76 characters: $headers"
  [ "$(subject_decoded "$work/sendmail.stdin")" = "NIXO: message from $from (Café Ltd)" ] ||
    fail "mail: Subject decodes as $(subject_decoded "$work/sendmail.stdin")"
done
NIXO_FROM="Zoë Dupré" NIXO_COMPANY="Café Ltd" "$contrib/on-message-mail"
sed -n '/^Subject:/,/^MIME/p' "$work/sendmail.stdin" | sed '$d' >"$work/subject"
printf '%s\n' 'Subject: =?UTF-8?Q?NIXO=3A_message_from_Zo=C3=AB_Dupr=C3=A9_=28Caf=C3=A9_?=' \
  ' =?UTF-8?Q?Ltd=29?=' | cmp -s - "$work/subject" || fail "mail: encoded Subject: $(cat "$work/subject")"

export NIXO_EVENT=lockout NIXO_FROM= NIXO_COMPANY= NIXO_PHONE= NIXO_MESSAGE= NIXO_URGENT=
"$contrib/on-message-mail" && grep -q '^Subject: NIXO: three wrong passwords' "$work/sendmail.stdin" ||
  fail "mail: lockout"
"$contrib/on-message-notify" && grep -qx 'NIXO: access locked' "$work/notify-send.args" ||
  fail "notify: lockout"
"$contrib/on-message-push" && grep -qx 'Title: NIXO: access locked' "$work/curl.args" ||
  fail "push: lockout"

export NIXO_EVENT=failure NIXO_PROMPT="Read Messages"
"$contrib/on-message-mail" && grep -qx 'Subject: NIXO: a wrong password' "$work/sendmail.stdin" &&
  grep -q '^A wrong password was given at "Read Messages" at 2026-12-20T10:00:00+01:00' "$work/sendmail.stdin" ||
  fail "mail: failure"
"$contrib/on-message-notify" && grep -qx 'NIXO: a wrong password' "$work/notify-send.args" &&
  grep -qxF "At \"Read Messages\", 2026-12-20T10:00:00+01:00 ($work)" "$work/notify-send.args" ||
  fail "notify: failure $(cat "$work/notify-send.args")"
"$contrib/on-message-push" && grep -qx 'Title: NIXO: a wrong password' "$work/curl.args" ||
  fail "push: failure"

# An event an example does not know of sends nothing.
rm -f "$work"/*.args "$work"/*.stdin
for example in mail notify push; do
  NIXO_EVENT=future "$contrib/on-message-$example" || fail "$example: unknown event: exit status $?"
done
[ -z "$(ls "$work"/*.args 2>/dev/null)" ] || fail "an unknown event was sent: $(ls "$work")"

[ ! -e "$work/pwned" ] || fail "a visitor's text was run"
[ "$failures" = 0 ] && echo "contrib examples: all passed"
exit "$failures"

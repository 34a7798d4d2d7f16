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

export NIXO_EVENT=lockout NIXO_FROM= NIXO_COMPANY= NIXO_PHONE= NIXO_MESSAGE= NIXO_URGENT=
"$contrib/on-message-mail" && grep -q '^Subject: NIXO: three wrong passwords' "$work/sendmail.stdin" ||
  fail "mail: lockout"
"$contrib/on-message-notify" && grep -qx 'NIXO: access locked' "$work/notify-send.args" ||
  fail "notify: lockout"
"$contrib/on-message-push" && grep -qx 'Title: NIXO: access locked' "$work/curl.args" ||
  fail "push: lockout"

[ ! -e "$work/pwned" ] || fail "a visitor's text was run"
[ "$failures" = 0 ] && echo "contrib examples: all passed"
exit "$failures"

#!/usr/bin/python3
"""Drives python3-dbusmock's logind double on the bus named by DBUS_SYSTEM_BUS_ADDRESS.

Usage: logind_driver.py ACTION [ARGS]
  wait-for-logind PID             until the double of process PID owns its name (at most 10 s)
  add-session ID ACTIVE           a session of the calling user on seat0 (ACTIVE: true/false)
  lock ID | unlock ID             the session's Lock / Unlock signal
  locked-hint ID true|false       the session's LockedHint (PropertiesChanged)
  active ID true|false            the session's Active (PropertiesChanged)
  sleep | wake                    the manager's PrepareForSleep(true / false)
  add-bare-session ID             a session object of the calling user with LockedHint only
  display ID                      makes ID the calling user's display session
  pid-session ID                  GetSessionByPID answers ID for every process
  quiet-set ID NAME true|false    changes a session property without PropertiesChanged
  invalidate ID NAME              PropertiesChanged naming NAME as invalidated, without a value
"""
import os
import sys
import time

import dbus

SERVICE = 'org.freedesktop.login1'
MANAGER = '/org/freedesktop/login1'
MOCK = 'org.freedesktop.DBus.Mock'
SESSION = 'org.freedesktop.login1.Session'
USER = 'org.freedesktop.login1.User'


def flag(text):
    return {'true': True, 'false': False}[text]


def main(args):
    bus = dbus.bus.BusConnection(os.environ['DBUS_SYSTEM_BUS_ADDRESS'])
    action = args[0]
    if action == 'wait-for-logind':
        daemon = dbus.Interface(bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus'),
                                'org.freedesktop.DBus')
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            # An earlier double may still hold the name for a moment after it ended.
            if bus.name_has_owner(SERVICE):
                try:
                    owner = daemon.GetNameOwner(SERVICE)
                    if int(daemon.GetConnectionUnixProcessID(owner)) == int(args[1]):
                        return 0
                except dbus.exceptions.DBusException:
                    pass
            time.sleep(0.05)
        return 1
    manager = dbus.Interface(bus.get_object(SERVICE, MANAGER), MOCK)
    if action in ('sleep', 'wake'):
        manager.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [action == 'sleep'])
        return 0
    session_id = args[1]
    session_path = f'{MANAGER}/session/{session_id}'
    if action == 'add-session':
        manager.AddSession(session_id, 'seat0', dbus.UInt32(os.getuid()), 'tester', flag(args[2]))
        return 0
    if action == 'add-bare-session':
        try:
            manager.AddUser(dbus.UInt32(os.getuid()), 'tester', True)
        except dbus.exceptions.DBusException:
            pass  # the user is there already
        manager.AddObject(session_path, SESSION, {'LockedHint': False}, [])
        return 0
    if action == 'display':
        user = bus.get_object(SERVICE, f'{MANAGER}/user/{os.getuid()}')
        display = dbus.Struct((session_id, dbus.ObjectPath(session_path)), signature='so')
        dbus.Interface(user, 'org.freedesktop.DBus.Properties').Set(USER, 'Display', display)
        return 0
    if action == 'pid-session':
        manager.AddMethod('org.freedesktop.login1.Manager', 'GetSessionByPID', 'u', 'o', f'ret = "{session_path}"')
        return 0
    session = bus.get_object(SERVICE, session_path)
    if action == 'lock':
        dbus.Interface(session, SESSION).Lock()
    elif action == 'unlock':
        dbus.Interface(session, SESSION).Unlock()
    elif action == 'locked-hint':
        dbus.Interface(session, SESSION).SetLockedHint(flag(args[2]))
    elif action == 'active':
        dbus.Interface(session, MOCK).UpdateProperties(SESSION, {'Active': flag(args[2])})
    elif action == 'quiet-set':
        mock = dbus.Interface(session, MOCK)
        mock.AddMethod(SESSION, 'QuietSet', 'sb', '', f'self.props["{SESSION}"][args[0]] = dbus.Boolean(args[1])')
        session.QuietSet(args[2], flag(args[3]), dbus_interface=SESSION)
    elif action == 'invalidate':
        dbus.Interface(session, MOCK).EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',
                                                  [SESSION, dbus.Dictionary({}, signature='sv'), [args[2]]])
    else:
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

// Heavy headers of every test program, compiled once.
#pragma once
#include "shared/base/pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

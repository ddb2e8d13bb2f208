// Log lines of the simulator itself, in the platform log under "QOR_SIM".
#ifndef QOR_SIM_SIM_LOG_H_
#define QOR_SIM_SIM_LOG_H_

#include <dlog.h>

#define QOR_SIM_LOG_TAG "QOR_SIM"
#define SimLogE(fmt, ...) __dlog_print(LOG_ID_MAIN, DLOG_ERROR, QOR_SIM_LOG_TAG, fmt, ##__VA_ARGS__)

#endif  // QOR_SIM_SIM_LOG_H_
